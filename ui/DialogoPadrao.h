#pragma once
// Pieces the small dialogs share: the dark title band and the row of the
// Cancelar and Salvar buttons. The colours come from each dialog's style
// sheet (#rcCabecalho, #lbCabecalho, #btCancelar, #btSalvar).
class QFrame;
class QHBoxLayout;
class QPushButton;
class QString;
class QWidget;

// The title band (rcCabecalho, 44 px high) with its text (lbCabecalho).
QFrame* CabecalhoDialogo(QWidget* pai, const QString& texto);
// Cancelar and Salvar at the right, margem px in from the sides.
QHBoxLayout* BotoesCancelarSalvar(QWidget* pai, int margem, QPushButton*& cancelar, QPushButton*& salvar);
