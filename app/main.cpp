// The program's entry: one running copy per user session, then the
// application object, its main window and the message loop.
#include "application/Aplicacao.h"
#include "platform/SingleInstance.h"
#include "ui/Inicial.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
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
    if (TUpdatedCopyBeacon::Existe(tituloAtualizado)) return 0;
  }

  TAplicacao aplicacao;
  TfrmInicial frmInicial(aplicacao);
  // The program ends when the application's close has finished, whatever
  // other window (the logs) is still open.
  QObject::connect(&aplicacao, &TAplicacao::Fechado, &app, &QCoreApplication::quit, Qt::QueuedConnection);
  aplicacao.Iniciar();
  frmInicial.FormCreate();
  frmInicial.showMaximized();
  return app.exec();
}
