#pragma once

#include "platform/Desktop.h"

#include <QList>
#include <QUrl>

// Records the links the desktop was asked to open, opening none.
class FakeOpener : public UrlOpener
{
public:
    QList<QUrl> opened;

protected:
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return true;
    }
};
