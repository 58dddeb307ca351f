#pragma once
// Where a window of the program opens: whole inside the available area of
// its screen, frame and title bar included, centred on another window.
class QWidget;

// Centres a top-level window on centro's window (on the screen when centro is
// null) and keeps it, frame included, inside the screen's available area; a
// resizable window larger than the area is made to fit. Under a window manager
// the frame is known only once the window is on screen: the window is put
// back inside the area then, if the frame assumed before was smaller.
void CentrarNaTela(QWidget* janela, const QWidget* centro);

// Each opening of janela (not a return from minimised) is placed by
// CentrarNaTela on centro's window; on janela's parent's when centro is null.
void CentrarAoAbrir(QWidget* janela, const QWidget* centro = nullptr);

// A dialog of fixed size: title and close button, no maximise (its other
// window flags, such as staying on top, are kept).
void SemMaximizar(QWidget* janela);
