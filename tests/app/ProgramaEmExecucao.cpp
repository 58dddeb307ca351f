#include "ProgramaEmExecucao.h"

#include "support/TestEnv.h"
#include "ui/Inicial.h"

#include <QSignalSpy>

bool IniciarJanela(TfrmInicial& frm, const TInicioJanela& o) {
  frm.TimerConnectLive.setInterval(100);
  QSignalSpy done(&frm, &TfrmInicial::InicializacaoBancoConcluida);
  frm.FormCreate();
  if (o.Mostrar) frm.show();
  if (o.Tokens > 0) frm.TimerTokens.setInterval(o.Tokens);
  if (o.Pedidos > 0) frm.TimerChecarPedidos.setInterval(o.Pedidos);
  if (o.Etapas > 0) frm.TimerProcessarEtapas.setInterval(o.Etapas);
  return TestEnv::Esperar([&] { return done.count() > 0; });
}
