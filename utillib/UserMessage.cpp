#include "UserMessage.h"

#include "MessageBoxTitle.h"

#include <QApplication>
#include <QByteArray>
#include <QMessageBox>
#include <QString>
#include <QThread>

#include <cstdio>

namespace veldar {

namespace {

QString fromLocal(const std::string& s) { return QString::fromLocal8Bit(QByteArray::fromStdString(s)); }

bool widgetApplicationHere()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

std::string oneLine(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

void ShowUserMessage(const std::string& text, const std::string& caption)
{
    if (widgetApplicationHere()) {
        QString shown = fromLocal(text);
        shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QMessageBox box(QMessageBox::Information, fromLocal(caption), shown, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText); // a file name is never markup
        MakeRoomForTitle(box);
        box.exec();
        return;
    }
    const std::string line = caption.empty() ? oneLine(text) : oneLine(caption) + ": " + oneLine(text);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

} // namespace veldar
