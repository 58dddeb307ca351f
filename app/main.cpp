// The program's entry: one running copy per user session, then the
// application object, its main window and the message loop.
#include "application/Aplicacao.h"
#include "core/infra/Log.h"
#include "platform/SinaisEncerramento.h"
#include "platform/SingleInstance.h"
#include "ui/Inicial.h"
#include "ui/Mensagens.h"

#include "core/infra/Background.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // A shutdown, Ctrl+C or a closed terminal closes the program as its window
  // does; until the window exists such a signal waits in the message loop.
  TSinaisEncerramento sinais;
  if (!sinais.Instalar())
    std::fprintf(stderr, "Trevalin: sinais de encerramento: %s\n", sinais.Erro().toLocal8Bit().constData());
  const QString tituloAtualizado = CaptionPrincipal + " - Atualizado";
  const bool atualizado = argc > 1 && QString::fromLocal8Bit(argv[1]) == "UPDATE";

  // Released by hand when the program must end without its destructors.
  auto instancia = std::make_unique<TSingleInstance>();
  auto beacon = std::make_unique<TUpdatedCopyBeacon>();
  if (atualizado) {
    // The copy the updater restarted takes no lock: the old copy may still
    // be ending. It announces itself so plain starts step aside.
    QApplication::setApplicationDisplayName(tituloAtualizado);
    beacon->Anunciar(tituloAtualizado);
  } else {
    if (!instancia->Adquirir("Trevalin.exe")) return 0;
    if (!instancia->Erro().isEmpty()) std::fprintf(stderr, "Trevalin: %s\n", instancia->Erro().toLocal8Bit().constData());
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
    // The log row is queued: a database that does not answer holds nothing here.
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
  const int codigo = app.exec();
  // The close waited its deadline for the workers. One still running waits
  // on the database or a marketplace that does not answer, and the log rows
  // still queued may wait on the database too: the program ends without
  // them, as a kill would (an open transaction is rolled back by the server,
  // and the start carries its order on), instead of waiting for them.
  const bool abandonadas = TAplicacao::TarefasAbandonadas();
  if (abandonadas) {
    std::fprintf(stderr, "Trevalin: %d tarefa(s) ainda em andamento ao fechar: encerradas com o programa\n",
                 TBackground::TarefasAtivas());
    GravarLogSeguro("", "Fechamento | tarefas ainda em andamento ao fechar o programa: retomadas no próximo início", "",
                    "QT");
  }
  if (!EsvaziarLogs(2000) || abandonadas) {
    if (!abandonadas) std::fprintf(stderr, "Trevalin: linhas de log não gravadas ao fechar\n");
    beacon.reset();
    instancia.reset();
    std::fflush(nullptr);
    std::_Exit(codigo);
  }
  return codigo;
}
