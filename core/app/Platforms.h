#pragma once
// The marketplaces' entry points as the rest of the program sees them, keyed
// by platform code (TPlataforma). The timers, acceptance, the status monitor
// and the windows call marketplaces only through this interface; tests pass a
// recording fake. Every call is synchronous and runs in a worker thread.
//
// The order road's actions are typed (Aceitar, Confirmar, EmTransito, Pronto,
// Finalizar, ReconhecerPedido, Cancelar): the callers never name a
// marketplace's words. Each marketplace declares its words (TAcoesPlataforma)
// and TPlatformBase turns the typed actions into them through the
// marketplace's own Acao and Reconhecer. A feature only one marketplace has is
// a capability interface (core/Capabilities.h) that the registry hands out.
#include "core/app/DeclaracaoCancelamento.h"
#include "core/app/WindowServices.h"
#include "core/infra/HttpClient.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <QVariantMap>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class TRetornosAcoes;

// A card a marketplace's refused word asks to show the operator (the custom
// message's text, title and kind). The caller shows it once per order and
// word, with the order named under the text.
struct TAvisoOperador {
  QString Texto, Titulo, Tipo;
};

struct TResultadoAcao {
  bool Ok = false;
  int StatusCode = 0;   // the marketplace's HTTP status (0: no reply / not sent)
  QString Mensagem;     // the reply or error text, for logs and the operator
  // The word went out and no answer came (time-out, connection reset, a reply
  // cut short): the marketplace may have taken it. Not Ok, so it is kept and
  // sent again, but it is not a refusal either.
  bool Desconhecido = false;
  std::optional<TAvisoOperador> Aviso = std::nullopt;
  // Not sent now: the caller's pace held it (IPalavrasRespondidas::Vez). Not
  // Ok and no failure either: it goes on a later turn.
  bool Adiada = false;
};

// The answer a marketplace documents for one of its words: the statuses that
// mean it was done, and those that say it had been done already (the word
// was taken on an earlier try whose answer was lost). Every marketplace here
// answers its words with JSON or with no body at all.
struct TRespostaDocumentada {
  QList<int> Sucesso;
  QList<int> JaFeito;
};

// Judges a word's answer as the marketplace documents it: Ok only for a
// status of Sucesso or JaFeito with an empty or JSON body; an HTML page (a
// maintenance page answered 200), any other body or any other status is a
// failure; no answer (or one cut short) is Desconhecido. StatusCode is the
// status received (0 when none); Mensagem the body, or what was wrong.
TResultadoAcao JulgarResposta(const THttpResponse& resposta, const TRespostaDocumentada& forma);
// An answer in the marketplace's own form (whatever its status): a status to
// keep for the status monitor. A 2xx carrying a page of another kind is not.
bool RespostaNaForma(const TResultadoAcao& r);

// The words of an order's reports that the marketplace already answered, so
// that a report made of several calls goes on from the first call not
// answered yet and a word answered is never sent again. The status monitor
// hands its store in with the order (TPedidoAcao::Respondidas).
class IPalavrasRespondidas {
public:
  virtual ~IPalavrasRespondidas() = default;
  virtual bool Respondida(const QString& plataforma, const QString& codPedido, const QString& palavra) = 0;
  virtual void Marcar(const QString& plataforma, const QString& codPedido, const QString& palavra) = 0;
  // Whether the call may go now (the caller keeps the pace of its calls);
  // false leaves it and the calls after it unsent (TResultadoAcao::Adiada).
  virtual bool Vez(const QString& plataforma, const QString& palavra) {
    (void)plataforma, (void)palavra;
    return true;
  }
};

// One order as the actions see it (a row of ifoodmovimento).
struct TPedidoAcao {
  QString Plataforma;
  QString CodPedido;  // the marketplace's order id (CODPEDIDO)
  QString IdPedido;   // IDPEDIDO: the event id the marketplace acknowledges
  QString IdEvento;   // IDEVENTOPLATAFORMA: the event id of the staged marketplaces
  int Etapa = 0;      // ETAPA of the staged import
  // Where the calls of a report already answered are kept (null: nothing
  // kept, every call of the report is sent).
  IPalavrasRespondidas* Respondidas = nullptr;
};

// How the status monitor reads the answer a marketplace keeps for its transit
// and ready words (IPlatformEntryPoints::RetornosAcoes): the code recorded
// for the step's last word decides. Any other recorded code is a passing
// failure: logged, dropped and sent again on a later pass.
struct TRetornoPassos {
  QString Sucesso;                   // the code that means done
  bool Qualquer2xx = false;          // any 2xx code means done
  QString Recusa;                    // the code the marketplace will never take back
  bool RecusaMarcaRecusado = false;  // a refusal marks the order 'R' in movimento and ifoodmovimento
                                     // and drops the answer (otherwise it is kept and nothing is sent again)
  // The refusal is of a change the marketplace cannot make, such as one made
  // already: refusing the repeat of a word whose earlier try went out and
  // got no answer, it says that try was taken, and the report counts as done
  // (the finish too, where Recusa is final anyway).
  bool RecusaDoRepetidoFeita = false;
  // A step done is reported as a log row with this code, or (empty) as a
  // line on CanalMemo naming the answer dropped.
  QString CodigoLog;
  TCanalMemo CanalMemo = TCanalMemo::MemoLogs;
  QString TextoTransito, TextoPronto;  // the report's text for each step
};

// Where a code stands in the JSON test window.
struct TTesteJsonPlataforma {
  QString Item;           // its item in the "Via Arquivo" list (empty: not listed)
  int Ordem = 0;          // its place in that list (lower first; equal places keep the table's order)
  QString Marcador;       // "Processar JSON" on the item imports with this marker (empty: nothing)
  QString MarcadorLinha;  // "Importar Pedido" on a stored JSON row of the code (empty: nothing)
  QString MarcadorBotao;  // the window's own button for the code imports with this marker (empty: none)
  QString NomeBotao, TextoBotao;  // that button's object name and caption (hidden: a developer's control)
  // The import takes the window's order number box in place of the items text;
  // the box's label and object name.
  bool ItensDoNumeroPedido = false;
  QString RotuloNumeroPedido, NomeNumeroPedido;
};

// One of a marketplace's own work timers (TAcoesPlataforma::Timers). The
// application object makes it (off at the start); the marketplace's work
// switches it on (ITrabalhoAplicacao::AtivarTimerPlataforma), or the
// operator's switch does. Each tick, while the database answers and the
// program is not closing, runs ITimerPlataforma::TickTimer on a worker.
struct TTimerPlataforma {
  QString Nome;                 // its object name, one per program
  int Intervalo = 0;            // ms
  bool ParaNaExecucao = false;  // a tick stops it; the run switches it on again
  QString ChaveSetup;           // a tick runs only while this key of the code's Setup.ini section is on (empty: always)
  QString Tarefa;               // the worker's name in the logs
  QString TextoErro;            // the log text before a tick's error
  bool ChaveOperador = false;   // the settings window's switch (TTipoCampoConfig::ChecagemComandas) drives it
};

// One memo or grid of a logs-window tab.
struct TPecaLogs {
  std::optional<TCanalMemo> Memo;  // a memo on this channel, or
  QString Grade;                   // a grid of this object name
  QStringList Colunas;             // the grid's columns and their widths
  QList<int> Larguras;
  QString Titulo;                  // its page among the tab's inner tabs (empty: outside them)

  static TPecaLogs DeMemo(TCanalMemo memo, const QString& titulo = {}) {
    TPecaLogs p;
    p.Memo = memo;
    p.Titulo = titulo;
    return p;
  }
  static TPecaLogs DeGrade(const QString& nome, const QString& titulo = {}, const QStringList& colunas = {},
                           const QList<int>& larguras = {}) {
    TPecaLogs p;
    p.Grade = nome;
    p.Titulo = titulo;
    p.Colunas = colunas;
    p.Larguras = larguras;
    return p;
  }
};

// The grid of a logs-window tab that shows the code's last polling reply
// (IPainelStatus::RespostaPolling): a JSON array of events, one row each.
struct TGradePollingLogs {
  QString Grade;         // the grid's object name, one of the tab's pieces (empty: replies not shown)
  QStringList Campos;    // each column's event field
  QList<int> Tamanhos;   // how many characters of each field are shown
};

// How a tab lays its pieces out: all in inner tabs, or split one above the
// other or side by side (the titled ones together in inner tabs, where the
// first of them stands).
enum class TArranjoLogs { Abas, Vertical, Horizontal };

// What a control of a logs-window tab's action row does when used. Each one
// that reads an order takes the text of the row's order edit.
enum class TFuncaoControleLogs {
  Nenhuma,             // nothing
  TarefaVazia,         // a background task that does nothing (its button waits for it)
  EnviarPalavra,       // the row's chosen word, as sent, on the order, to the code the words are declared for
  AcoesServicoLegado,  // the row's chosen word, as shown, on the order, to the legacy order service
  ListarPedidos,       // one listing (poll) of the tab's code
  Token,               // the tab's code's token call
  BuscarJson,          // downloads the order's JSON
  RaizTeste,           // an edit: the element of the test request's reply that is shown
  DefinirRaiz,         // takes the element typed in the row's RaizTeste edit
  ExecutarTeste,       // runs the test request from that element: its reply to Memo, its rows to Grade
  RetornoPronto,       // tells on Memo whether lsGeral holds Chave + the order ("Sim" and the value) or not ("Não")
};

enum class TEstadoControleLogs { Visivel, Oculto, Desligado };

// One control of an action row: a button, or an edit for RaizTeste.
struct TControleLogs {
  QString Nome;   // its object name (empty: no control)
  QString Texto;  // a button's caption, an edit's first text
  QString Dica;   // a button's tooltip, an edit's placeholder
  TEstadoControleLogs Estado = TEstadoControleLogs::Visivel;
  TFuncaoControleLogs Funcao = TFuncaoControleLogs::Nenhuma;
  std::optional<TCanalMemo> Memo;  // where its result is written
  QString Grade;                   // ExecutarTeste: the grid its rows go to (its declared columns first)
  QString Chave;                   // RetornoPronto: the lsGeral entry's name before the order

  // The row's usual "Confirmar Status" button.
  static TControleLogs ConfirmarStatus(const QString& nome,
                                       TFuncaoControleLogs funcao = TFuncaoControleLogs::EnviarPalavra) {
    TControleLogs c;
    c.Nome = nome;
    c.Texto = QStringLiteral("Confirmar Status");
    c.Funcao = funcao;
    return c;
  }
};

// A tab's action row: a combo of words, the order edit, the confirming
// button, then the other controls, in this order. A control without a name
// is left out.
struct TLinhaAcoesLogs {
  QString Escolhas;  // the combo's object name
  QString Pedido;    // the order edit's object name
  // The combo's own choices, in place of the words declared for the row
  // (TAbaLogs::Palavras of the tab's code).
  QStringList EscolhasProprias;
  TControleLogs Confirmar;
  std::vector<TControleLogs> Extras;
  // The tab's grid of polled events; a click on one of its rows makes the
  // order edit take this column (the order's id) of that row (-1: never).
  QString GradeEventos;
  int ColunaPedidoEventos = -1;
};

// A code's tab in the logs window ("tbItem" + code, its action area "pnAcoes"
// + code) and the words its action row lets the operator send by hand.
struct TAbaLogs {
  QString Titulo;  // the tab's caption (empty: the code has no tab)
  int Ordem = 0;   // its place after "Geral" (lower first)
  bool Oculta = false;
  TArranjoLogs Arranjo = TArranjoLogs::Vertical;
  QString NomeAbas;  // the inner tabs' object name ("tcIF")
  std::vector<TPecaLogs> Pecas;
  // The action row's choices, each with the word it sends to this code's
  // marketplace, by the order's id (TPlatformRegistry::AcaoManual takes only
  // these). A row never sends to another code; without words it sends none.
  std::vector<std::pair<QString, QString>> Palavras;

  // --- The action row's controls (built by the logs window's action panels) ---
  TLinhaAcoesLogs Acoes;
  // --- the polling replies' grid -------------------------------------------
  TGradePollingLogs Polling;
};

// ---- A marketplace's page in the settings window ----
// What a settings field is on its page.
enum class TTipoCampoConfig {
  Linha,             // one line of text
  Senha,             // one line shown as dots
  Memo,              // a few lines (store ids, tokens)
  Caixa,             // a check box, its label as its text; kept as "S"/"N"
  Numero,            // a number box from Minimo to Maximo, kept as its text
  VinculoLoja,       // the button that opens the window's store-linking panel; keeps nothing
  ChecagemComandas,  // the check box of the self-service check: once saved, its timer follows it
};

// Where a field's value is kept.
enum class TGuardaCampoConfig {
  Nenhum,             // shown only
  Setup,              // Setup.ini, section Secao, key Chave
  Configplataformas,  // the configplataformas row, column Chave
  Configplataforma,   // the code's own configplataforma row (PLATAFORMA = code), column Chave
};

// One field of a settings page.
struct TCampoConfig {
  QString Nome;    // its object name ("edIdLojaIF"); empty for a field that keeps nothing
  QString Rotulo;  // its row's label; a check box's or a button's own text
  TTipoCampoConfig Tipo = TTipoCampoConfig::Linha;
  TGuardaCampoConfig Guarda = TGuardaCampoConfig::Nenhum;
  QString Secao, Chave;
  QString Dica;                // its tooltip
  bool Oculto = false;         // loaded and saved but never shown
  bool Cifrado = false;        // stored ciphered, shown in clear
  int Minimo = 0, Maximo = 0;  // a number's range; Minimo is shown when nothing usable is stored
  // The titled box it stands in, with the fields beside it in the same box
  // (empty: straight on the page).
  QString Grupo, NomeGrupo;

  // The page's "Habilitar Loja" box: Setup.ini [secao] "HABILITAR" + code.
  static TCampoConfig Habilitar(const QString& secao, const QString& codigo) {
    return {"cbHabilitar" + codigo, "Habilitar Loja", TTipoCampoConfig::Caixa, TGuardaCampoConfig::Setup, secao,
            "HABILITAR" + codigo};
  }
};

// The store-linking panel a page's VinculoLoja button opens over the
// settings window, in three steps: the marketplace gives a code
// (IControlesPlataforma::PedirCodigoVinculo of the page's code), the operator
// copies it into the marketplace's portal and types back the code the portal
// gives, which links the store (VincularLoja). Its texts and the names of
// the controls that carry the marketplace's mark are its own.
struct TAssistenteVinculo {
  QString Nome;        // the panel's object name
  QString NomeCopiar;  // the copy button's object name
  QString NomeFechar;  // each step's close button's object name
  QString Cor;         // the panel's border colour
  QString TituloPedir, TextoPedir;  // the first step: the code is asked for
  QString TituloCopiar;             // the second: the code is copied
  QString TituloValidar;            // the third: the portal's code is typed
  QString ErroPedir;     // no code came
  QString ErroVazio;     // the typed code is empty (or the placeholder)
  QString ErroVincular;  // before the marketplace's refusal
};

// A marketplace's settings page: its tab and its fields in order.
struct TPaginaConfig {
  QString Titulo;  // the tab's title (empty: the code has no page)
  QString Nome;    // the page's object name ("tbIF")
  int Lugar = 0;   // its place after "Geral" (lower first)
  std::vector<TCampoConfig> Campos;
  // The panel its VinculoLoja field opens (none without the field).
  TAssistenteVinculo Vinculo;
};

// What one marketplace says for each step of the order road, and how it is
// named to the operator. A step of several words is done when each word was
// answered, in order; an empty list sends nothing for that step.
struct TAcoesPlataforma {
  QString Nome;                   // the marketplace's name as the operator knows it
  QString AlertaAceiteRecusado;   // the operator's alert when acceptance is refused (empty: the usual text)
  QStringList AntesDaConfirmacao; // sent before the confirmation, result ignored
  QString Confirmacao;            // the accept word whose result decides
  QString ReconhecerAposAceite;   // sent with IdPedido after a confirmation
  QString EventoAceiteOperador;   // event type acknowledged (IdEvento) on the operator's path
  bool AceiteNaEtapaConfirmada = false;  // STATUS 'A' only on the automatic path at stage 5
  // How long after its creation the marketplace waits for an order's accept
  // (seconds): inside it a failed accept is tried again within 30 s. Ten
  // minutes where the marketplace documents none.
  int JanelaAceiteSeg = 10 * 60;
  QStringList Transito, Pronto, Finalizado;
  QString ReconhecerAposArquivo;  // sent with IdPedido once the finished order is archived
  // The restaurant's own cancellation requests (STATUS 'CANSOLICITADO') are
  // sent to the marketplace with this mode ("MANUAL"); empty: the marketplace
  // takes none and the status monitor leaves its rows alone.
  QString ModoCancelamentoRestaurante;
  // The order details: the number shown is the short one (CODPEDIDOCURTO)
  // instead of the marketplace's order id, and items the marketplace priced
  // itself (IFOOD='S') show "0,000" as their unit value and price.
  bool NumeroPedidoCurto = false;
  bool ValoresItemPlataformaOcultos = false;
  // The order list's card shows the marketplace's order id (CODPEDIDO)
  // instead of the short one (CODPEDIDOCURTO).
  bool RotuloPedidoCompleto = false;
  // Transit and ready are decided by the answer the marketplace keeps
  // (RetornosAcoes) as declared here; none: by the result of the words.
  std::optional<TRetornoPassos> RetornoPassos;
  // The operator's cancellation window for this marketplace's orders.
  TCancelamentoPlataforma Cancelamento;
  // The work timers: the Setup.ini section whose "HABILITAR" + code switches
  // the marketplace on (empty: no timer calls it), and whether the token
  // timer calls it besides the polling timer.
  QString SecaoSetup;
  bool TemToken = false;
  // Switched off, the main window shows its disconnected picture (the way
  // to its store panel stays open).
  bool DesconectadoQuandoDesligada = false;
  // After its token call or its poll ends, the main window shows whether it
  // is connected (Conectado).
  bool ConexaoAposToken = false;
  bool ConexaoAposPolling = false;
  // configplataformas has a picture of the code (IMAGEICON + code): the
  // order list's cards show it, and the pending-orders window's cards unless
  // IconeForaDosPendentes.
  bool TemIcone = false;
  bool IconeForaDosPendentes = false;
  TTesteJsonPlataforma TesteJson;
  TAbaLogs Logs;
  // The order list's double click re-fetches the order's JSON into the logs
  // window (IConsultaJsonPedido).
  bool ConsultaJsonPedido = false;
  // The main window's pair of connection pictures ("imgConectado" and
  // "imgDesconectado" + code), hidden until the code first runs, at this
  // place in the bottom bar (lower first); 0: none. They show these texts,
  // or else the code with a dot, in green and in red.
  int LugarImagemConexao = 0;
  QString TextoConectado, TextoDesconectado;

  // ---- The settings window ----
  // The code's page in the settings window: its fields, where each is kept,
  // and the code's Setup.ini switches among them.
  TPaginaConfig Configuracao;
  // --- the marketplace's own work timers -------------------------------------
  std::vector<TTimerPlataforma> Timers;
};

// Every platform code's declaration (TAcoesPlataforma), looked up by code.
using TDeclaracoesPlataformas = std::function<TAcoesPlataforma(const QString& plataforma)>;

// The settings a marketplace keeps itself, as read at one of the moments that
// read them: the program's start (Setup.ini only: Tabelas false, the rows
// empty), and the start-up's database steps and the settings window's save
// (Tabelas true: the rows as stored).
struct TConfiguracaoLida {
  bool Tabelas = false;
  bool TemConfigplataformas = false;    // the configplataformas row exists
  QVariantMap Configplataformas;        // that row, values by column name in capitals
  std::vector<QVariantMap> Configplataforma;  // the configplataforma rows, as Configplataformas
  // Where the start's reading of Setup.ini (Tabelas false) names a default it
  // could not write, for the operator; null when nobody asks.
  QStringList* ProblemasArquivos = nullptr;
  // The configplataforma row of a platform code (the last one when there are
  // several); empty when there is none.
  QVariantMap LinhaDe(const QString& plataforma) const {
    QVariantMap linha;
    for (const QVariantMap& r : Configplataforma)
      if (r.value("PLATAFORMA").toString() == plataforma) linha = r;
    return linha;
  }
};

// The marketplace's answer to an acceptance.
struct TResultadoAceitePlataforma {
  TResultadoAcao Resposta;  // the decisive word's answer
  QString Palavra;          // the decisive word
  bool Confirmado = false;  // the marketplace took the accept word
  bool MarcarAceito = false;  // STATUS becomes 'A'
};

class IPlatformEntryPoints {
public:
  virtual ~IPlatformEntryPoints() = default;
  // True when the platform code has an implementation behind it.
  virtual bool Suporta(const QString& plataforma) const = 0;
  // The platform codes behind this interface, in the order the work timers
  // visit them.
  virtual QStringList Codigos() const { return {}; }
  // Every platform code declared, those without an implementation behind
  // them included, in the same order (by default the codes above).
  virtual QStringList Declaradas() const { return Codigos(); }
  // Keeps the platform's access token fresh (the platform decides whether its
  // stored token is still good). The token timer calls it.
  virtual void Token(const QString& plataforma) = 0;
  // One poll or listing for new orders. The polling timer calls it.
  virtual void Polling(const QString& plataforma) = 0;
  // Whether the timers may start the platform's token call (token) or poll
  // now: the marketplace holds them back while its own settings or a poll
  // still running say so. Asked on the timer's thread; answers at once.
  virtual bool PodeIniciar(const QString& plataforma, bool token) const {
    (void)plataforma, (void)token;
    return true;
  }
  // Acknowledges an event (by event id, or by order with its event word).
  virtual TResultadoAcao Reconhecer(const QString& plataforma, const QString& idEvento, const QString& codPedido,
                                    const QString& tipoEvento) = 0;
  // A cancellation request (reason text, reason code, mode such as "MANUAL").
  virtual TResultadoAcao Cancelar(const QString& plataforma, const QString& codPedido, const QString& motivo,
                                  const QString& codigo, const QString& modo) = 0;
  // The marketplace's words and name (empty for an unknown code).
  virtual TAcoesPlataforma Acoes(const QString& plataforma) const = 0;
  // Acoes as a look-up to hand to the models (it refers to this object,
  // which must outlive it).
  TDeclaracoesPlataformas Declaracoes() const {
    return [this](const QString& plataforma) { return Acoes(plataforma); };
  }

  // The order road, typed.
  // Acceptance: the words before the confirmation, the confirmation, the
  // acknowledgements that follow it, and whether STATUS becomes 'A'.
  virtual TResultadoAceitePlataforma Aceitar(const TPedidoAcao& pedido, bool automatico) = 0;
  // The confirmation word alone.
  virtual TResultadoAcao Confirmar(const TPedidoAcao& pedido) = 0;
  // The restaurant sent the order out / has it ready / closed it.
  virtual TResultadoAcao EmTransito(const TPedidoAcao& pedido) = 0;
  virtual TResultadoAcao Pronto(const TPedidoAcao& pedido) = 0;
  virtual TResultadoAcao Finalizar(const TPedidoAcao& pedido) = 0;
  // The acknowledgement owed once a finished order is archived (nothing for
  // most marketplaces).
  virtual TResultadoAcao ReconhecerPedido(const TPedidoAcao& pedido) = 0;

  // Imports an order from JSON text handed to it instead of downloading it
  // (the JSON test window): marcador is the import's test marker ("TESTE",
  // "TESTE1", "TESTE2"; "LEGADO" for an order of a legacy order service with
  // its items text). True when the order was stored.
  virtual bool ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                            const QString& jsonItens) {
    (void)plataforma, (void)marcador, (void)json, (void)jsonItens;
    return false;
  }
  // The answers to the marketplace's actions that it keeps for the status
  // monitor (core/app/State.h); null: it keeps none and its actions' results
  // are final when they return.
  virtual TRetornosAcoes* RetornosAcoes(const QString& plataforma) {
    (void)plataforma;
    return nullptr;
  }

  // The settings the marketplace keeps itself (addresses, credentials, store
  // ids, flags, a store's fixed token), taken from what was read
  // (TConfiguracaoLida) at the moment that read it.
  virtual void CarregarConfiguracao(const QString& plataforma, const TConfiguracaoLida& lida) {
    (void)plataforma, (void)lida;
  }
  // Whether the marketplace is connected now (the main window's connection
  // picture). Answers at once, from any thread.
  virtual bool Conectado(const QString& plataforma) const {
    (void)plataforma;
    return false;
  }
  // The store's login or secret changed: the token held for the old ones is
  // dropped, so the next token call asks with the new ones. Any thread.
  virtual void EsquecerToken(const QString& plataforma) { (void)plataforma; }
protected:
  friend class TPlatformRegistry;
  // One of the marketplace's own action words on the order whose platform id
  // is codPedido: what the typed actions send (TPlatformBase), and the
  // operator's hand-sent words (TPlatformRegistry::AcaoManual).
  virtual TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) = 0;
};

// Base for one marketplace: every entry point does nothing until overridden;
// the typed actions send the words that Acoes declares.
class TPlatformBase : public IPlatformEntryPoints {
public:
  bool Suporta(const QString&) const override { return true; }
  TAcoesPlataforma Acoes(const QString&) const override { return {}; }
  TResultadoAceitePlataforma Aceitar(const TPedidoAcao& pedido, bool automatico) override;
  TResultadoAcao Confirmar(const TPedidoAcao& pedido) override;
  TResultadoAcao EmTransito(const TPedidoAcao& pedido) override;
  TResultadoAcao Pronto(const TPedidoAcao& pedido) override;
  TResultadoAcao Finalizar(const TPedidoAcao& pedido) override;
  TResultadoAcao ReconhecerPedido(const TPedidoAcao& pedido) override;
  void Token(const QString&) override {}
  void Polling(const QString&) override {}
  TResultadoAcao Acao(const QString&, const QString&, const QString&) override;
  TResultadoAcao Reconhecer(const QString&, const QString&, const QString&, const QString&) override;
  TResultadoAcao Cancelar(const QString&, const QString&, const QString&, const QString&, const QString&) override;

protected:
  // Sends the words in order, each counted on its own: a word the order's
  // store (TPedidoAcao::Respondidas) holds as answered is skipped, a word
  // answered is kept there, and the first word that fails stops the report
  // with its result (the words after it wait for the next try). Ok when every
  // word was answered; no word: Ok, nothing sent.
  TResultadoAcao EnviarPalavras(const TPedidoAcao& pedido, const QStringList& palavras);
};

// Routes each call to the marketplace registered for the platform code. A code
// without a marketplace does nothing and answers "not supported".
class TPlatformRegistry : public IPlatformEntryPoints {
public:
  void Registrar(const QString& plataforma, std::shared_ptr<IPlatformEntryPoints> marketplace);
  IPlatformEntryPoints* Buscar(const QString& plataforma) const;
  // Where Acoes answers from: the declaration of every code, with or without
  // a marketplace behind it. Without it Acoes asks the code's marketplace.
  // codigos: every code declared, in order (Declaradas); none: the codes
  // registered.
  void Declarar(TDeclaracoesPlataformas declaracoes, QStringList codigos = {}) {
    FDeclaracoes = std::move(declaracoes);
    FDeclaradas = std::move(codigos);
  }
  // The marketplace behind the code as one of its capabilities
  // (core/app/Capabilities.h); null when it has none.
  template <class TCapacidade>
  TCapacidade* Capacidade(const QString& plataforma) const {
    return dynamic_cast<TCapacidade*>(Buscar(plataforma));
  }
  // The first code, in code order, whose marketplace has the capability
  // (empty when none has it), and that marketplace as the capability.
  template <class TCapacidade>
  QString CodigoCom() const {
    for (const QString& codigo : FOrdem)
      if (Capacidade<TCapacidade>(codigo)) return codigo;
    return {};
  }
  template <class TCapacidade>
  TCapacidade* Capacidade() const {
    return Capacidade<TCapacidade>(CodigoCom<TCapacidade>());
  }

  bool Suporta(const QString& plataforma) const override;
  // The codes in the order they were registered.
  QStringList Codigos() const override { return FOrdem; }
  QStringList Declaradas() const override { return FDeclaradas.isEmpty() ? FOrdem : FDeclaradas; }
  void Token(const QString& plataforma) override;
  void Polling(const QString& plataforma) override;
  bool PodeIniciar(const QString& plataforma, bool token) const override;
  // A word the operator sends by hand from the logs window's action row: only
  // one the code declares for that row (TAbaLogs::Palavras, as sent); any
  // other is refused without reaching the marketplace.
  TResultadoAcao AcaoManual(const QString& plataforma, const QString& palavra, const QString& codPedido);
  TResultadoAcao Reconhecer(const QString& plataforma, const QString& idEvento, const QString& codPedido,
                            const QString& tipoEvento) override;
  TResultadoAcao Cancelar(const QString& plataforma, const QString& codPedido, const QString& motivo,
                          const QString& codigo, const QString& modo) override;
  TAcoesPlataforma Acoes(const QString& plataforma) const override;
  TResultadoAceitePlataforma Aceitar(const TPedidoAcao& pedido, bool automatico) override;
  TResultadoAcao Confirmar(const TPedidoAcao& pedido) override;
  TResultadoAcao EmTransito(const TPedidoAcao& pedido) override;
  TResultadoAcao Pronto(const TPedidoAcao& pedido) override;
  TResultadoAcao Finalizar(const TPedidoAcao& pedido) override;
  TResultadoAcao ReconhecerPedido(const TPedidoAcao& pedido) override;
  bool ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                    const QString& jsonItens) override;
  TRetornosAcoes* RetornosAcoes(const QString& plataforma) override;
  bool Conectado(const QString& plataforma) const override;
  void EsquecerToken(const QString& plataforma) override;
  void CarregarConfiguracao(const QString& plataforma, const TConfiguracaoLida& lida) override;
  // Hands what was read to every registered code, in code order.
  void CarregarConfiguracao(const TConfiguracaoLida& lida);

protected:
  TResultadoAcao Acao(const QString& plataforma, const QString& acao, const QString& codPedido) override;

private:
  TResultadoAcao Rotear(const TPedidoAcao& pedido, TResultadoAcao (IPlatformEntryPoints::*acao)(const TPedidoAcao&));

  std::map<QString, std::shared_ptr<IPlatformEntryPoints>> FMarketplaces;
  QStringList FOrdem;
  TDeclaracoesPlataformas FDeclaracoes;
  QStringList FDeclaradas;
};
