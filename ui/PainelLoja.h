#pragma once
// A marketplace's store panel in the main window: a small frame floating over
// the window with a switch that opens and closes the store and the store's
// label. The names of the panel, the switch and the label are the
// marketplace's own (TControlesPlataforma).
#include <QFrame>
#include <QObject>

class QCheckBox;
class QLabel;
class TLabelClicavel;

class TPainelLoja : public QFrame {
  Q_OBJECT
public:
  // marketplace: its name, in the panel's title.
  TPainelLoja(const QString& nome, const QString& nomeChave, const QString& nomeStatus, QWidget* parent,
              const QString& marketplace = {});

  QCheckBox* Chave() const { return FChave; }
  QLabel* Status() const { return FStatus; }
  TLabelClicavel* Fechar() const { return FFechar; }

  // Shows the store's state ("Loja Aberta!" / "Loja Fechada!") in its colour.
  void MostrarStatus(const QString& texto, const QString& corArgb);

private:
  TLabelClicavel* FFechar = nullptr;
  QCheckBox* FChave = nullptr;
  QLabel* FStatus = nullptr;
};
