#include "ProgramaEmExecucao.h"

#include "support/TestEnv.h"
#include "application/Aplicacao.h"
#include "ui/Inicial.h"

#include <QCursor>
#include <QSignalSpy>
#include <memory>
#include <vector>

namespace {

void Ajustar(TAplicacao& app, const TInicioJanela& o) {
  if (o.Tokens > 0) app.TimerTokens.setInterval(o.Tokens);
  if (o.Pedidos > 0) app.TimerChecarPedidos.setInterval(o.Pedidos);
  if (o.Etapas > 0) app.TimerProcessarEtapas.setInterval(o.Etapas);
  if (o.PedidoIncompletoAF > 0) app.TimerPlataforma("TimerPedidoIncompletoAF")->setInterval(o.PedidoIncompletoAF);
}

void Ajustar(TfrmInicial& frm, const TInicioJanela& o) {
  if (o.Mostrar) frm.show();
  // The operator is away from the window: new cards show as they arrive
  // (while the pointer rests on the active window they wait behind a notice).
  if (o.Mostrar) QCursor::setPos(frm.frameGeometry().bottomRight() + QPoint(400, 400));
  Ajustar(frm.Aplicacao(), o);
}

}  // namespace

bool IniciarJanela(TfrmInicial& frm, const TInicioJanela& o) {
  frm.Aplicacao().TimerConnectLive.setInterval(100);
  QSignalSpy done(&frm, &TfrmInicial::InicializacaoBancoConcluida);
  frm.FormCreate();
  Ajustar(frm, o);
  return TestEnv::Esperar([&] { return done.count() > 0; });
}

bool IniciarCopias(TfrmInicial& primeira, TfrmInicial& segunda, const TInicioJanela& o) {
  std::vector<std::unique_ptr<QSignalSpy>> prontos;
  for (TfrmInicial* frm : {&primeira, &segunda}) {
    frm->Aplicacao().TimerConnectLive.setInterval(100);
    prontos.push_back(std::make_unique<QSignalSpy>(frm, &TfrmInicial::InicializacaoBancoConcluida));
    frm->FormCreate();
    Ajustar(*frm, o);
  }
  return TestEnv::Esperar([&] { return prontos[0]->count() > 0 && prontos[1]->count() > 0; });
}

bool IniciarAplicacao(TAplicacao& app, const TInicioJanela& o) {
  app.TimerConnectLive.setInterval(100);
  QSignalSpy done(&app, &TAplicacao::InicializacaoBancoConcluida);
  if (!app.Iniciar()) return false;
  Ajustar(app, o);
  return TestEnv::Esperar([&] { return done.count() > 0; });
}

bool IniciarAplicacoes(TAplicacao& primeira, TAplicacao& segunda, const TInicioJanela& o) {
  std::vector<std::unique_ptr<QSignalSpy>> prontos;
  for (TAplicacao* app : {&primeira, &segunda}) {
    app->TimerConnectLive.setInterval(100);
    prontos.push_back(std::make_unique<QSignalSpy>(app, &TAplicacao::InicializacaoBancoConcluida));
    if (!app->Iniciar()) return false;
    Ajustar(*app, o);
  }
  return TestEnv::Esperar([&] { return prontos[0]->count() > 0 && prontos[1]->count() > 0; });
}
