#pragma once

#include <QString>
#include <QUrl>

// The desktop's clipboard and link handling, behind small interfaces so that tests use fakes.

class Clipboard
{
public:
    virtual ~Clipboard() = default;
    // Replaces what the clipboard holds with plain text.
    virtual void setText(const QString &text) = 0;
};

// Opens links with the user's applications. Only the checked entry points are public, so no caller (and no
// fake) can hand the desktop a link of another scheme: outside text must not start arbitrary handlers.
class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // An http or https link, in the browser. False, opening nothing, for any other link.
    bool openWebLink(const QUrl &url);
    // A mailto address, as a draft in the mail program. False, opening nothing, for any other link.
    bool openMailDraft(const QUrl &url);
    // A link of the host application's own schemes, handed to the host. False, opening nothing, for any other.
    bool openHostLink(const QUrl &url);

protected:
    // Hands an already checked link to the desktop; false when it was refused.
    virtual bool open(const QUrl &url) = 0;
};

namespace Desktop {
// A valid http or https URL with a host.
bool isWebLink(const QUrl &url);
// A valid mailto URL.
bool isMailDraft(const QUrl &url);
// A valid URL whose scheme is one of the host application's: "quarn" (production) or "quarnstaging" (staging
// and development).
bool isHostLink(const QUrl &url);
}

// The system clipboard (QClipboard); needs a QGuiApplication.
class SystemClipboard : public Clipboard
{
public:
    void setText(const QString &text) override;
};

// The desktop's URL handlers (QDesktopServices).
class SystemUrlOpener : public UrlOpener
{
protected:
    bool open(const QUrl &url) override;
};
