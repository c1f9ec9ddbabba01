#pragma once

// Finding a dialog's controls by their object names and working them the
// way a user does.

#include <gtest/gtest.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

// Readable Qt strings in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quillex::test {

template <class T> T& child(QWidget& parent, const char* name)
{
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no control named ") + name);
    return *found;
}

// A click on a radio button or check box where a user clicks: its glyph.
inline void clickGlyphOf(QWidget& button)
{
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(button.height() / 2, button.height() / 2));
}

// Selects what the field holds and types text over it, key by key.
inline void typeOver(QWidget& field, const QString& text)
{
    field.setFocus();
    QTest::keyClick(&field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&field, Qt::Key_Delete);
    QTest::keyClicks(&field, text);
}

// The named control that holds the keyboard focus now (a spin box for its
// inner line edit); empty when none.
inline QString focusedName()
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            return w->objectName();
    return {};
}

// The texts of every label in the widget, in creation order.
inline QStringList labelTexts(QWidget& parent)
{
    QStringList texts;
    for (const QLabel* label : parent.findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

// The label that names a control.
inline QLabel* labelOf(QWidget& parent, QWidget& control)
{
    for (QLabel* label : parent.findChildren<QLabel*>())
        if (label->buddy() == &control)
            return label;
    return nullptr;
}

// Once the event loop runs (inside the modal dialog's own), user() works the
// modal dialog of type Dialog; the test fails when none is up or user() left
// it open.
template <class Dialog> void whenModal(std::function<void(Dialog&)> user)
{
    QTimer::singleShot(0, [user = std::move(user)] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no " << Dialog::staticMetaObject.className() << " shown";
            return;
        }
        user(*dialog);
        if (dialog->isVisible()) {
            ADD_FAILURE() << Dialog::staticMetaObject.className() << " is still open";
            dialog->done(QDialog::Rejected);
        }
    });
}

} // namespace quillex::test
