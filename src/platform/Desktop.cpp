/*
 * Classifies URLs by scheme and sends every open through its check, so the virtual open only ever
 * sees a link that passed. Schemes are lowercased before comparing, so "HTTP" matches "http". The
 * system classes hand the work to QClipboard and QDesktopServices.
 */
#include "platform/Desktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

bool Desktop::isWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // Requiring a host refuses links such as "http:page" that name a scheme but no server.
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool Desktop::isMailDraft(const QUrl &url)
{
    return url.isValid() && url.scheme().toLower() == u"mailto";
}

bool Desktop::isHostLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"quarn" || scheme == u"quarnstaging");
}

bool UrlOpener::openWebLink(const QUrl &url)
{
    // The check short-circuits, so open is never called for a link that fails it.
    return Desktop::isWebLink(url) && open(url);
}

bool UrlOpener::openMailDraft(const QUrl &url)
{
    return Desktop::isMailDraft(url) && open(url);
}

bool UrlOpener::openHostLink(const QUrl &url)
{
    return Desktop::isHostLink(url) && open(url);
}

void SystemClipboard::setText(const QString &text)
{
    // Without an application clipboard the call does nothing.
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(text);
    }
}

bool SystemUrlOpener::open(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}
