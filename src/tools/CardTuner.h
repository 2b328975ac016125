#pragma once

#include "notebook/CardPresentation.h"
#include "notebook/PadNote.h"

#include <QPixmap>
#include <QWidget>

#include <optional>

class CardStyle;
class CardView;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;

// The card tuner's content: sample notes drawn as real cards over a backdrop on the left, and on the right one
// control per card-style field with a bar to reset, revert and save. The controls edit the live style, so every
// card on screen follows at once. Main thread only.
class CardTuner : public QWidget
{
    Q_OBJECT
public:
    // Without a host the sample cards' buttons do nothing.
    CardTuner(CardHost *host, CardStyle &style, QWidget *parent = nullptr);

    // The main screen's desktop picture; none on this platform, which has no portable way to read it.
    static std::optional<QPixmap> wallpaper();
    // The typeface picker's name for a font design: the family this machine draws it with, else `fallback`.
    static QString typeface(const QString &design, const QString &fallback);
    // The sample notes, made once.
    static const QList<PadNote> &samples();

    QString backdrop() const { return m_backdrop; }
    void setBackdrop(const QString &backdrop);
    bool hints() const { return m_hints; }
    void setHints(bool hints);
    std::optional<int> hovered() const { return m_hovered; }
    void setHovered(std::optional<int> index);
    bool savedNote() const { return m_savedNote; }

    // The export bar's buttons.
    void resetToDefaults();
    void revert();
    void save();
    // How long "Saved" shows after a save.
    void setSavedNoteMs(int ms) { m_savedNoteMs = ms; }

    // The live parts, for tests.
    QList<CardView *> cards() const { return m_cards; }
    // The clear area over a sample card that follows the pointer.
    QWidget *hoverArea(int index) const { return m_hoverAreas.value(index); }
    QWidget *control(const QString &title) const;
    QLabel *valueLabel(const QString &title) const;
    QLabel *statusLabel() const { return m_status; }
    QPushButton *revertButton() const { return m_revert; }
    QPushButton *saveButton() const { return m_save; }
    QWidget *preview() const;

private:
    class Backdrop;
    class SampleSlot;
    class SampleColumn;

    QWidget *buildPreview();
    QWidget *buildForm();
    QWidget *buildExportBar();
    void styleChanged();
    void presentCards();
    void setSavedNote(bool on);
    void showStatus();

    InertCardHost m_inert;
    CardHost *m_host;
    CardStyle &m_style;
    QString m_backdrop = QStringLiteral("wallpaper");
    bool m_hints = true;
    std::optional<int> m_hovered;
    bool m_savedNote = false;
    int m_savedNoteMs = 2000;

    Backdrop *m_preview = nullptr;
    SampleColumn *m_column = nullptr;
    QList<CardView *> m_cards;
    QList<QWidget *> m_hoverAreas;
    QHash<QString, QWidget *> m_controls;
    QHash<QString, QLabel *> m_values;
    QComboBox *m_backdropPicker = nullptr;
    QCheckBox *m_hintsToggle = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_revert = nullptr;
    QPushButton *m_save = nullptr;
};
