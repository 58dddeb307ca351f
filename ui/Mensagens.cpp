#include "ui/Mensagens.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

namespace {
// A widget's own style sheet wins over its parents': these rules keep the
// box readable whatever the window that opened it sets for its buttons.
const char* kEstiloCaixa =
    "QMessageBox{background:#ffffff;} QMessageBox QLabel{color:#2c2c2c;background:transparent;}"
    "QMessageBox QPushButton{min-width:80px;min-height:30px;padding:0 16px;border-radius:4px;"
    "border:1px solid #2b3a55;color:#ffffff;background:#2b3a55;}"
    "QMessageBox QPushButton:default{background:#1565c0;border-color:#1565c0;}"
    "QMessageBox QPushButton:focus{border:2px solid #90caf9;}";
// What a title bar takes beside its title: the window's icon and its buttons.
constexpr int kMargemBarraTitulo = 160;
}  // namespace

QMessageBox* CriarCaixaMensagem(QWidget* pai, const QString& titulo, const QString& texto, bool perguntar,
                                bool padraoSim) {
  auto* box = new QMessageBox(perguntar ? QMessageBox::Question : QMessageBox::Information, titulo, texto,
                              QMessageBox::NoButton, pai);
  box->setObjectName("CaixaMensagem");
  box->setStyleSheet(kEstiloCaixa);
  // A window manager cuts a title its bar cannot hold (some in the middle):
  // the box is as wide as its title in a bold title font, with room for the
  // bar's icon and buttons.
  QFont fonteTitulo = QApplication::font();
  fonteTitulo.setBold(true);
  if (auto* botoes = box->findChild<QDialogButtonBox*>())
    botoes->setMinimumWidth(QFontMetrics(fonteTitulo).horizontalAdvance(titulo) + kMargemBarraTitulo);
  if (perguntar) {
    QPushButton* sim = box->addButton("Sim", QMessageBox::YesRole);
    sim->setObjectName("btSim");
    QPushButton* nao = box->addButton("Não", QMessageBox::NoRole);
    nao->setObjectName("btNao");
    box->setDefaultButton(padraoSim ? sim : nao);
    box->setEscapeButton(nao);
  } else {
    QPushButton* ok = box->addButton("OK", QMessageBox::AcceptRole);
    ok->setObjectName("btOK");
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
  }
  return box;
}

void MensagemInformacao(QWidget* pai, const QString& titulo, const QString& texto) {
  std::unique_ptr<QMessageBox> box(CriarCaixaMensagem(pai, titulo, texto, false));
  box->exec();
}

void MensagemAviso(QWidget* pai, const QString& titulo, const QString& texto) {
  std::unique_ptr<QMessageBox> box(CriarCaixaMensagem(pai, titulo, texto, false));
  box->setIcon(QMessageBox::Warning);
  box->exec();
}

bool PerguntaSimNao(QWidget* pai, const QString& titulo, const QString& texto, bool padraoSim) {
  std::unique_ptr<QMessageBox> box(CriarCaixaMensagem(pai, titulo, texto, true, padraoSim));
  box->exec();
  return box->clickedButton() && box->clickedButton()->objectName() == "btSim";
}

namespace {
thread_local QWidget* tOrigem = nullptr;
}

TOrigemMensagens::TOrigemMensagens(QWidget* janela) : FAnterior(tOrigem) { tOrigem = janela; }

TOrigemMensagens::~TOrigemMensagens() { tOrigem = FAnterior; }

QWidget* TOrigemMensagens::Atual() { return tOrigem; }
