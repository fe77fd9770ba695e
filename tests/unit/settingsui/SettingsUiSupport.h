#pragma once
// Shared by the window tests: event-loop turning, and an answer to the next message box given
// with a real key press.

#include "settings/frmOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace settingsui_test {

using namespace std::chrono_literals;

// Turns the event loop until done() holds; the cap only keeps a broken build from hanging.
template <class Pred>
bool WaitUntil(Pred done, std::chrono::milliseconds cap = 10s)
{
    QDeadlineTimer deadline(cap);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(5);
    }
    return true;
}

// Watches for message boxes while it lives; each one is answered with Enter and its text kept.
class MessageBoxAnswerer {
public:
    MessageBoxAnswerer()
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            texts.push_back(box->text().toStdString());
            QTest::keyClick(box, Qt::Key_Return);
        });
        timer_.start();
    }

    // Waits for `count` boxes in all; false when fewer came.
    bool WaitFor(std::size_t count) const
    {
        return WaitUntil([&] {
            return texts.size() >= count && !qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        });
    }

    std::vector<std::string> texts;

private:
    QTimer timer_;
};

// The settings dialog opened over a settings object and driven as a user drives it.
struct DialogDriver {
    std::unique_ptr<zendpost::frmOptions> dialog;

    void OpenOver(zendpost::Zendpost_Props& props, zendpost::frmOptionsSources sources)
    {
        dialog = std::make_unique<zendpost::frmOptions>(props, std::move(sources));
        dialog->show();
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        // The dial-up entries come from a thread of their own.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->DialUpEntriesListed(); }, 10000));
    }

    template <class T>
    T* Child(const char* name) const
    {
        T* child = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    void ShowTab(const QString& caption)
    {
        auto* tabs = Child<QTabWidget>("TabStrip1");
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) != caption) continue;
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
            ASSERT_TRUE(WaitUntil([&] { return tabs->currentIndex() == i; })) << caption.toStdString();
            return;
        }
        FAIL() << "no tab " << caption.toStdString();
    }

    // Gives the field the focus with a click, empties it and types `text`.
    void TypeInto(QLineEdit* field, const QString& text)
    {
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(WaitUntil([&] { return field->hasFocus(); }));
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClick(field, Qt::Key_Home, Qt::ShiftModifier);
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

    void ClickCheckBox(QCheckBox* box)
    {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }

    // Chooses with the keyboard the item whose data (or, without data, text) is `wanted`.
    void Choose(QComboBox* box, const QString& wanted)
    {
        box->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return box->hasFocus(); }));
        QTest::keyClick(box, Qt::Key_Home);
        auto chosen = [&] { return box->currentData().toString() == wanted || box->currentText() == wanted; };
        for (int i = 0; i < box->count() && !chosen(); ++i) QTest::keyClick(box, Qt::Key_Down);
        ASSERT_TRUE(chosen()) << wanted.toStdString();
    }
};

inline std::string ReadFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace settingsui_test
