// The program's entry: one running copy per user session, then the
// application object, its main window and the message loop.
#include "application/Aplicacao.h"
#include "core/infra/Log.h"
#include "platform/SinaisEncerramento.h"
#include "platform/SingleInstance.h"
#include "ui/Inicial.h"
#include "ui/Mensagens.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // A shutdown, Ctrl+C or a closed terminal closes the program as its window
  // does; until the window exists such a signal waits in the message loop.
  TSinaisEncerramento sinais;
  if (!sinais.Instalar())
    std::fprintf(stderr, "Trevalin: sinais de encerramento: %s\n", sinais.Erro().toLocal8Bit().constData());
  const QString tituloAtualizado = CaptionPrincipal + " - Atualizado";
  const bool atualizado = argc > 1 && QString::fromLocal8Bit(argv[1]) == "UPDATE";

  TSingleInstance instancia;
  TUpdatedCopyBeacon beacon;
  if (atualizado) {
    // The copy the updater restarted takes no lock: the old copy may still
    // be ending. It announces itself so plain starts step aside.
    QApplication::setApplicationDisplayName(tituloAtualizado);
    beacon.Anunciar(tituloAtualizado);
  } else {
    if (!instancia.Adquirir("Trevalin.exe")) return 0;
    if (!instancia.Erro().isEmpty()) std::fprintf(stderr, "Trevalin: %s\n", instancia.Erro().toLocal8Bit().constData());
    if (TUpdatedCopyBeacon::Existe(tituloAtualizado)) return 0;
  }

  TAplicacao aplicacao;
  TfrmInicial frmInicial(aplicacao);
  // The program ends when the application's close has finished, whatever
  // other window (the logs) is still open.
  QObject::connect(&aplicacao, &TAplicacao::Fechado, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  bool sinalRecebido = false;
  QObject::connect(&sinais, &TSinaisEncerramento::Recebido, &frmInicial, [&](int sinal) {
    if (sinalRecebido) return;
    sinalRecebido = true;
    GravarLogSeguro("", "Fechamento | " + TSinaisEncerramento::Nome(sinal) + " recebido: o programa fecha", "", "QT");
    // The window's close without its question: timers stop, questions are
    // answered "no", requests end, workers finish; then the loop quits.
    frmInicial.FormClose();
  });
  try {
    frmInicial.FormCreate();  // the application's start (Iniciar) and the window's
  } catch (const std::exception& e) {
    // Whatever the start could not do, the window opens and says it: a
    // program that ends here would miss every order unseen.
    const QString erro = QString::fromUtf8(e.what());
    std::fprintf(stderr, "Trevalin: %s\n", e.what());
    auto* box = CriarCaixaMensagem(&frmInicial, CaptionPrincipal, "Erro ao iniciar o programa: " + erro, false);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  }
  frmInicial.showMaximized();
  return app.exec();
}
