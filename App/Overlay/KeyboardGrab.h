#pragma once
// An override-redirect window gets no focus from the window manager: it
// takes the keyboard itself once the server has mapped it.

class QWidget;

void grabKeyboardSoon(QWidget* widget, int attemptsLeft = 40);
