#pragma once
// Recording fakes of the windows' services, the application's work switches
// and the marketplaces' entry points, for tests of code that calls them.
#include "core/app/WindowServices.h"
#include "core/app/Platforms.h"
#include "core/app/State.h"

#include <QMutex>
#include <QStringList>
#include <atomic>
#include <deque>
#include <functional>
#include <map>

// Records every window service and work switch in one list, so a test sees
// their order across the interfaces ("MostrarPedidoNovo" before
// "AceitarPedido" before "PlaySom").
class TRecordingMainWindow : public INotificador,
                             public ILogSink,
                             public IPerguntas,
                             public IPainelStatus,
                             public IPedidosPendentes,
                             public ITrabalhoAplicacao {
public:
  // "Metodo(arg1,arg2)" per call, in order; a memo's clearing is
  // "MemoClear(<memo name>)", its lines are kept by memo name (Memo).
  QStringList Chamadas() const;
  QStringList Memo(const QString& memo) const;
  bool RespostaPergunta = true;  // what the operator answers to Perguntar

  void MostrarPedidoNovo(int codMov, const QString& tipo) override;
  void EditarPedidoList(int codMov) override;
  void FiltrarPedidos(const QString& tipo) override;
  void AtualizarLista() override;
  void PlaySom() override;
  void ShowAlertaTray(const QString& titulo, const QString& mensagem) override;
  void Linha(TCanalMemo memo, const QString& linha) override;
  void Limpar(TCanalMemo memo) override;
  void AceitarPedido(int codMov, bool automatico) override;
  void Mensagem(TTipoMensagem tipo, const QString& texto) override;
  void Perguntar(const QString& texto, std::function<void()> onSim, std::function<void()> onNao) override;
  void MostrarMsgPersonalizada(const QString& texto, const QString& titulo, const QString& tipo) override;
  void LimparCampos() override;
  void AlertaAgendamentos(bool mostrar) override;
  void RespostaPolling(const QString& plataforma, const QString& json) override;
  void ListarPedidosPendentes(bool alarme) override;
  bool PedidosPendentesVisivel() const override { return PendentesVisivel; }
  void PararSom() override;
  void AtivarProcessarEtapas() override;
  void AtivarTimerPlataforma(const QString& nome) override;
  void StatusConexaoPlataforma(const QString& plataforma, bool conectado) override;
  std::atomic_bool PendentesVisivel{false};  // what PedidosPendentesVisivel answers

private:
  void Add(const QString& call);
  mutable QMutex FLock;
  QStringList FCalls;
  std::map<QString, QStringList> FMemos;
};

// The typed actions (Aceitar, EmTransito, ...) turn into each marketplace's
// own words as its integration declares them, so the calls recorded are the
// words that the marketplace would be sent.
// The program's declarations of every platform code, with no marketplace
// behind them: what a window built on its own reads its tabs, pages and
// cards' rules from.
const TPlatformRegistry& DeclaracoesPrograma();

class TRecordingPlatforms : public TPlatformBase {
public:
  // "Acao(IF,CONFIRMATION,123)" per call, in order.
  QStringList Chamadas() const;
  void Limpar();
  // Answer for Acao/Reconhecer/Cancelar: by "PLAT:ACAO" key, else Padrao.
  std::map<QString, TResultadoAcao> Respostas;
  TResultadoAcao Padrao{true, 200, "OK"};
  // Answers taken one per call, before Respostas, by the same key: a word
  // that fails a few times and is then answered.
  std::map<QString, std::deque<TResultadoAcao>> Sequencias;
  QStringList Suportadas{"IF", "DM", "DD", "AA", "MP", "AD", "AF", "VS", "DI", "MC", "AM", "RP", "P10"};
  std::function<void(const QString&)> AoPolling;  // runs inside Polling (e.g. to block)
  // Calls the marketplace holds back ("IF.polling", "IF.token"): PodeIniciar says no.
  QStringList Retidas;

  bool Suporta(const QString& plataforma) const override;
  QStringList Codigos() const override { return Suportadas; }
  // Every code the program declares (PlataformasDeclaradas).
  QStringList Declaradas() const override;
  void Token(const QString& plataforma) override;
  void Polling(const QString& plataforma) override;
  bool PodeIniciar(const QString& plataforma, bool token) const override;
  TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override;
  TResultadoAcao Reconhecer(const QString& plataforma, const QString& idEvento, const QString& codPedido,
                            const QString& tipoEvento) override;
  TResultadoAcao Cancelar(const QString& plataforma, const QString& codPedido, const QString& motivo,
                          const QString& codigo, const QString& modo) override;
  // Records "ImportarJson(PLAT,MARCADOR,json)"; answers RespostaImportar.
  bool ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                    const QString& jsonItens) override;
  bool RespostaImportar = true;
  TAcoesPlataforma Acoes(const QString& plataforma) const override;
  // The stores of the marketplaces that keep their actions' answers ("DD",
  // "AF"), named as the real ones name them.
  TRetornosAcoes* RetornosAcoes(const QString& plataforma) override;
  TRetornosAcoes RetornosDD{QStringLiteral("dd.retorno.acoes.")};
  TRetornosAcoes RetornosAF{QStringLiteral("af.retorno.acoes.")};

private:
  TResultadoAcao Resposta(const QString& plataforma, const QString& acao);
  void Add(const QString& call);
  mutable QMutex FLock;
  QStringList FCalls;
};
