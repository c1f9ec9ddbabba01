#pragma once

#include <QPointer>
#include <QWidget>

namespace quillex::ui {

// Brings a window to the front: shown again when hidden, restored when
// minimised, raised above the others and given the focus.
void bringFormToFront(QWidget& window);

// The one open window of a kind (a dialog, the help): open() makes it when
// none is open and brings the open one to the front otherwise. The window is
// deleted when it closes; the next open() makes a fresh one.
template <class Window> class SingleWindow {
public:
    // make() returns a new Window*, unparented or with a parent that outlives it.
    template <class Factory> Window* open(Factory&& make)
    {
        if (!m_window) {
            m_window = make();
            m_window->setAttribute(Qt::WA_DeleteOnClose);
        }
        bringFormToFront(*m_window);
        return m_window;
    }
    Window* current() const { return m_window; }

private:
    QPointer<Window> m_window;
};

} // namespace quillex::ui
