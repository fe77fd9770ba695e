#pragma once
// A small form for driving one control as a person would: a text box before it and one after
// it, so the focus can be moved into and out of the control with Tab or the mouse.

#include "MessageBoxTitle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace de_test {

template <class Control>
class Form {
public:
    Form()
    {
        window.setObjectName("frmTest");
        auto* layout = new QVBoxLayout(&window);
        before = new QLineEdit(&window);
        control = new Control(&window);
        control->setObjectName("ctlTest");
        after = new QLineEdit(&window);
        layout->addWidget(before);
        layout->addWidget(control);
        layout->addWidget(after);
    }

    // Shows the form, active, with the focus in the box before the control.
    void Show()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        before->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }

    // Tab from the box before the control: the keyboard way in.
    void TabIn()
    {
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
    }

    // Tab out of whatever inner widget has the focus.
    void TabOut() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }

    // The mouse way out: a click into the box after the control.
    void ClickAfter() { QTest::mouseClick(after, Qt::LeftButton); }

    QWidget window;
    QLineEdit* before = nullptr;
    Control* control = nullptr;
    QLineEdit* after = nullptr;
};

struct MessageSeen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int count = 0;
    int width = 0;         // of the box as shown
    int titleBarWidth = 0; // what a title bar needs to show the title whole
};

// Answers every message box that opens while the object lives with OK, noting what it showed.
class MessageBoxWatcher {
public:
    MessageBoxWatcher()
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.width = box->width();
            seen.titleBarWidth = veldar::TitleBarWidth(*box, box->windowTitle());
            ++seen.count;
            box->button(QMessageBox::Ok)->click();
        });
        timer.start();
    }
    MessageSeen seen;

private:
    QTimer timer;
};

} // namespace de_test
