#pragma once

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class PreviewModel;

// The strip at a screen edge. This build keeps only its shown state and open drawer; the strip's own
// panels come with the dock itself.
class Dock : public QObject
{
    Q_OBJECT
public:
    enum class Drawer { transcript, recap, cards };
    using Calls = QMap<QString, QString>;

    explicit Dock(QObject *parent = nullptr);

    QPointer<PreviewModel> model;

    std::optional<Drawer> drawer() const { return m_drawer; }
    void setDrawer(std::optional<Drawer> drawer);

    bool isShown() const { return m_shown; }
    void show();
    void hide();
    void callsChanged(const Calls &from, const Calls &to);

    // A problem text forced onto the strip.
    const std::optional<QString> &demoProblem() const { return m_demoProblem; }
    void setDemoProblem(const std::optional<QString> &problem);

    // A problem the user dismissed is shown again after the calls change.
    bool problemDismissed = false;

signals:
    void drawerChanged();
    void shownChanged();
    void demoProblemChanged();

private:
    std::optional<Drawer> m_drawer;
    bool m_shown = false;
    std::optional<QString> m_demoProblem;
};
