#include "ProgramaEmExecucao.h"

#include "support/TestEnv.h"
#include "ui/Inicial.h"

#include <QSignalSpy>
#include <memory>
#include <vector>

namespace {

void Ajustar(TfrmInicial& frm, const TInicioJanela& o) {
  if (o.Mostrar) frm.show();
  if (o.Tokens > 0) frm.Aplicacao().TimerTokens.setInterval(o.Tokens);
  if (o.Pedidos > 0) frm.Aplicacao().TimerChecarPedidos.setInterval(o.Pedidos);
  if (o.Etapas > 0) frm.Aplicacao().TimerProcessarEtapas.setInterval(o.Etapas);
  if (o.PedidoIncompletoAF > 0) frm.Aplicacao().TimerPedidoIncompletoAF.setInterval(o.PedidoIncompletoAF);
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
