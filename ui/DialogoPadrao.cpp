/*
 * Builds two pieces the small dialogs share: a 44 px title band with one label, and a row that
 * pushes Cancelar and Salvar to the right. The object names let each dialog's style sheet colour
 * them.
 */
#include "ui/DialogoPadrao.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

QFrame* CabecalhoDialogo(QWidget* pai, const QString& texto) {
  auto* f = new QFrame(pai);
  f->setObjectName("rcCabecalho");
  f->setFixedHeight(44);
  auto* l = new QHBoxLayout(f);
  auto* lb = new QLabel(texto, f);
  lb->setObjectName("lbCabecalho");
  l->addWidget(lb);
  return f;
}

QHBoxLayout* BotoesCancelarSalvar(QWidget* pai, int margem, QPushButton*& cancelar, QPushButton*& salvar) {
  // The row has no parent, so the caller must add it to its own layout.
  auto* botoes = new QHBoxLayout();
  botoes->setContentsMargins(margem, 0, margem, 0);
  botoes->addStretch(1);
  cancelar = new QPushButton("Cancelar", pai);
  cancelar->setObjectName("btCancelar");
  salvar = new QPushButton("Salvar", pai);
  salvar->setObjectName("btSalvar");
  botoes->addWidget(cancelar);
  botoes->addWidget(salvar);
  return botoes;
}
