/*
 * Provides recording fakes that keep every call as a "Name(args)" string in a list guarded by
 * their own mutex, so a test can read Chamadas after calls made on other threads.
 * TRecordingMainWindow also keeps memo lines by memo name and answers Perguntar by running onSim
 * or onNao according to RespostaPergunta. TRecordingPlatforms answers each action from Sequencias
 * first, then Respostas, then Padrao, and takes action words and platform codes from the program's
 * own declarations. DeclaracoesPrograma builds one registry from those declarations the first time
 * it is called.
 */
#include "support/RecordingFakes.h"

#include "integrations/Marketplaces.h"

QStringList TRecordingMainWindow::Chamadas() const {
  QMutexLocker l(&FLock);
  // A copy taken under the lock; calls recorded later do not show in it.
  return FCalls;
}

QStringList TRecordingMainWindow::Memo(const QString& memo) const {
  QMutexLocker l(&FLock);
  auto it = FMemos.find(memo);
  // find rather than operator[], so asking for an unknown memo gives an empty list and adds no
  // entry.
  return it == FMemos.end() ? QStringList() : it->second;
}

void TRecordingMainWindow::Add(const QString& call) {
  QMutexLocker l(&FLock);
  FCalls << call;
}

void TRecordingMainWindow::MostrarPedidoNovo(int codMov, const QString& tipo) {
  Add(QString("MostrarPedidoNovo(%1,%2)").arg(codMov).arg(tipo));
}
void TRecordingMainWindow::EditarPedidoList(int codMov) { Add(QString("EditarPedidoList(%1)").arg(codMov)); }
void TRecordingMainWindow::FiltrarPedidos(const QString& tipo) { Add("FiltrarPedidos(" + tipo + ")"); }
void TRecordingMainWindow::AtualizarLista() { Add("AtualizarLista()"); }
void TRecordingMainWindow::PlaySom() { Add("PlaySom()"); }
void TRecordingMainWindow::ShowAlertaTray(const QString& titulo, const QString& mensagem) {
  Add("ShowAlertaTray(" + titulo + "," + mensagem + ")");
}
void TRecordingMainWindow::Linha(TCanalMemo memo, const QString& linha) {
  QMutexLocker l(&FLock);
  // operator[] creates the list on the memo's first line; the key is NomeMemo of the channel, the
  // same name Memo looks up.
  FMemos[NomeMemo(memo)] << linha;
}
void TRecordingMainWindow::Limpar(TCanalMemo memo) {
  QMutexLocker l(&FLock);
  FMemos[NomeMemo(memo)].clear();
  // Appends to FCalls directly because FLock is already held here, and Add would lock the
  // non-recursive QMutex a second time.
  FCalls << "MemoClear(" + NomeMemo(memo) + ")";
}
void TRecordingMainWindow::AceitarPedido(int codMov, bool automatico) {
  Add(QString("AceitarPedido(%1,%2)").arg(codMov).arg(automatico ? "true" : "false"));
}
void TRecordingMainWindow::Mensagem(TTipoMensagem tipo, const QString& texto) {
  // The message type is recorded as its integer value.
  Add(QString("Mensagem(%1,%2)").arg(static_cast<int>(tipo)).arg(texto));
}
void TRecordingMainWindow::Perguntar(const QString& texto, std::function<void()> onSim, std::function<void()> onNao) {
  Add("Perguntar(" + texto + ")");
  // The chosen callback runs at once, inside the call and after it is recorded; a null callback is
  // skipped.
  if (RespostaPergunta) {
    if (onSim) onSim();
  } else if (onNao) {
    onNao();
  }
}
void TRecordingMainWindow::MostrarMsgPersonalizada(const QString& texto, const QString& titulo, const QString& tipo) {
  // The multi-argument arg fills all three in one pass, so a "%1" inside texto is not substituted
  // again.
  Add(QString("MostrarMsgPersonalizada(%1,%2,%3)").arg(texto, titulo, tipo));
}
void TRecordingMainWindow::LimparCampos() { Add("LimparCampos()"); }
void TRecordingMainWindow::AlertaAgendamentos(bool mostrar) {
  Add(QString("AlertaAgendamentos(%1)").arg(mostrar ? "true" : "false"));
}
void TRecordingMainWindow::RespostaPolling(const QString& plataforma, const QString& json) {
  Add("RespostaPolling(" + plataforma + "," + json + ")");
}
void TRecordingMainWindow::ListarPedidosPendentes(bool alarme) {
  Add(QString("ListarPedidosPendentes(%1)").arg(alarme ? "true" : "false"));
}
void TRecordingMainWindow::PararSom() { Add("PararSom()"); }
void TRecordingMainWindow::AtivarProcessarEtapas() { Add("AtivarProcessarEtapas()"); }
void TRecordingMainWindow::AtivarTimerPlataforma(const QString& nome) { Add("AtivarTimerPlataforma(" + nome + ")"); }
void TRecordingMainWindow::StatusConexaoPlataforma(const QString& plataforma, bool conectado) {
  Add(QString("StatusConexaoPlataforma(%1,%2)").arg(plataforma, conectado ? "true" : "false"));
}

QStringList TRecordingPlatforms::Chamadas() const {
  QMutexLocker l(&FLock);
  return FCalls;
}

void TRecordingPlatforms::Limpar() {
  QMutexLocker l(&FLock);
  FCalls.clear();
}

void TRecordingPlatforms::Add(const QString& call) {
  QMutexLocker l(&FLock);
  FCalls << call;
}

TResultadoAcao TRecordingPlatforms::Resposta(const QString& plataforma, const QString& acao) {
  {
    QMutexLocker l(&FLock);
    // Key "PLAT:ACAO": with Sequencias["IF:CONFIRMATION"] holding two failures, the first two
    // calls get them in order and the third, finding the deque empty, falls through to Respostas
    // or Padrao.
    auto seq = Sequencias.find(plataforma + ":" + acao);
    if (seq != Sequencias.end() && !seq->second.empty()) {
      const TResultadoAcao r = seq->second.front();
      seq->second.pop_front();
      return r;
    }
  }
  // Respostas and Padrao are never used up, so the same answer repeats on every call.
  auto it = Respostas.find(plataforma + ":" + acao);
  return it == Respostas.end() ? Padrao : it->second;
}

// Delegates to the program's own declarations, so recorded action words are the ones the real
// integrations use.
TAcoesPlataforma TRecordingPlatforms::Acoes(const QString& plataforma) const { return AcoesDaPlataforma(plataforma); }

QStringList TRecordingPlatforms::Declaradas() const { return PlataformasDeclaradas(); }

const TPlatformRegistry& DeclaracoesPrograma() {
  // A function-local static, built once on first use.
  static const TPlatformRegistry registro = [] {
    TPlatformRegistry r;
    r.Declarar(&AcoesDaPlataforma, PlataformasDeclaradas());
    return r;
  }();
  return registro;
}

TRetornosAcoes* TRecordingPlatforms::RetornosAcoes(const QString& plataforma) {
  // Only DD and AF have answer stores; any other code gets nullptr.
  if (plataforma == "DD") return &RetornosDD;
  if (plataforma == "AF") return &RetornosAF;
  return nullptr;
}

bool TRecordingPlatforms::Suporta(const QString& plataforma) const { return Suportadas.contains(plataforma); }

bool TRecordingPlatforms::PodeIniciar(const QString& plataforma, bool token) const {
  // With Retidas {"IF.polling"}, PodeIniciar("IF", false) answers false while the token call for
  // IF still may start.
  return !Retidas.contains(plataforma + (token ? ".token" : ".polling"));
}
void TRecordingPlatforms::Token(const QString& plataforma) { Add("Token(" + plataforma + ")"); }
void TRecordingPlatforms::Polling(const QString& plataforma) {
  Add("Polling(" + plataforma + ")");
  // AoPolling runs after the call is recorded and without the lock held, so a test can block it
  // while Chamadas already shows the polling.
  if (AoPolling) AoPolling(plataforma);
}
TResultadoAcao TRecordingPlatforms::Acao(const QString& plataforma, const QString& acao, const QString& codPedido) {
  Add("Acao(" + plataforma + "," + acao + "," + codPedido + ")");
  return Resposta(plataforma, acao);
}
TResultadoAcao TRecordingPlatforms::Reconhecer(const QString& plataforma, const QString& idEvento,
                                               const QString& codPedido, const QString& tipoEvento) {
  Add("Reconhecer(" + plataforma + "," + idEvento + "," + codPedido + "," + tipoEvento + ")");
  // Answered by the key "PLAT:RECONHECER", as Cancelar is by "PLAT:CANCELAR".
  return Resposta(plataforma, "RECONHECER");
}
TResultadoAcao TRecordingPlatforms::Cancelar(const QString& plataforma, const QString& codPedido,
                                             const QString& motivo, const QString& codigo, const QString& modo) {
  Add("Cancelar(" + plataforma + "," + codPedido + "," + motivo + "," + codigo + "," + modo + ")");
  return Resposta(plataforma, "CANCELAR");
}

bool TRecordingPlatforms::ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                                       const QString&) {
  // jsonItens is neither recorded nor used.
  Add("ImportarJson(" + plataforma + "," + marcador + "," + json + ")");
  return RespostaImportar;
}
