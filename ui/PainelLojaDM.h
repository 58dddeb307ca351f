#pragma once
// The main window's controls beside the order list: the floating Delivery
// Much store panel (open/close the store), the Delivery Much and iFood
// connection pictures, and the hidden developer buttons. Their handlers keep
// the names the main window gives them; marketplace calls run on a worker.
#include <QFrame>
#include <QObject>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class TLabelClicavel;

class TPainelLojaDM : public QFrame {
  Q_OBJECT
public:
  explicit TPainelLojaDM(QWidget* parent);

  QFrame* panelHeader = nullptr;
  QLabel* lbAbrirLoja = nullptr;
  TLabelClicavel* lbFecharDetalhes = nullptr;
  QCheckBox* swAbrirLojaDM = nullptr;
  QLabel* lbStatusLojaDM = nullptr;

  // Shows the store's state ("Loja Aberta!" / "Loja Fechada!") in its colour.
  void MostrarStatus(const QString& texto, const QString& corArgb);
};
