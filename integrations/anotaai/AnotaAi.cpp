/*
 * Connects the program to Anota AI: it polls the partner list, logs the listed orders, downloads
 * the new ones, imports them through the shared order road, and sends accept, ready and finalize.
 * Polling holds ThreadChecarPedidosAA for the listing and the whole intake, so PodeIniciar refuses
 * a plain poll until both end. ChecarListaPedidosAA fills id and check pairs. InsertListaPedidosAA
 * keeps those with check "0", drops ids already stored, and passes each remaining id to
 * BaixarEEntrar, with ThrGetPedidoAA as the download and Importar as the import. Every request is
 * built by Requisicao, which adds the raw partner token.
 */
#include "integrations/anotaai/AnotaAi.h"
#include "core/orders/VerificacaoPedido.h"

#include "core/infra/Clock.h"
#include "core/infra/Connection.h"
#include "core/infra/Errors.h"
#include "core/infra/HttpClient.h"
#include "core/infra/Installation.h"
#include "core/orders/ImportHelpers.h"
#include "core/orders/EstadoPedido.h"
#include "core/infra/JsonTable.h"
#include "core/infra/Log.h"
#include "core/orders/OrderStore.h"
#include "core/orders/VerificacaoPedido.h"
#include "integrations/LeituraPedido.h"
#include "integrations/anotaai/AnotaAiPedido.h"
#include "integrations/Plataformas.h"

#include <QHash>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

namespace {

const QString kAA = TPlataforma::AnotaAi;
// Logged whenever the base address is empty, instead of sending a request.
const QString kSemEndereco =
    QStringLiteral("endereço da API do Anota AI não configurado (Instalacao.ini [ANOTAAI] URLBASE)");

// The HTTP status as text, for the STATUSCODE column of log rows.
QString Status(const THttpResponse& r) { return QString::number(r.StatusCode); }

// Only a JSON true or the exact string "true" counts. Other strings, numbers and null are false.
bool SucessoVerdadeiro(const QJsonValue& v) {
  if (v.isBool()) return v.toBool();
  return v.isString() && v.toString() == "true";
}

// The listing's rows in one statement (a few hundred per statement at most).
void GravarLogsLista(IConnectionFactory& banco, const std::vector<TPedidoListaAA>& pedidos, const QString& status) {
  // With no orders, no connection is opened.
  if (pedidos.empty()) return;
  try {
    auto conn = banco.Conexao();
    const QDateTime agora = TClock::Now();
    // An empty status is stored as a null STATUSCODE.
    const QVariant codigo = status.isEmpty() ? NuloTexto() : QVariant(status);
    // Rows are inserted 500 per multi-row statement, sharing the :d, :s and :p values.
    // Placeholders are numbered by the absolute index, so 1200 orders make three statements
    // covering rows 0–499, 500–999 and 1000–1199.
    constexpr size_t kPorComando = 500;
    for (size_t inicio = 0; inicio < pedidos.size(); inicio += kPorComando) {
      QStringList linhas;
      QVariantMap p{{":d", agora}, {":s", codigo}, {":p", kAA}};
      for (size_t i = inicio; i < std::min(pedidos.size(), inicio + kPorComando); ++i) {
        linhas << QString("(:c%1,:d,:i%1,:s,:p)").arg(i);
        p.insert(QString(":c%1").arg(i), pedidos[i].Id);
        p.insert(QString(":i%1").arg(i), "Obtendo lista de pedidos | " + pedidos[i].Check);
      }
      conn->Exec("insert into ifoodlogs (CODPEDIDO,DATAHORA,INFO,STATUSCODE,PLATAFORMA) values " + linhas.join(','), p);
    }
  } catch (const std::exception& e) {
    // A logging failure is reported and swallowed, so the listing still counts as successful.
    GravarLogSeguro("", QString("Obter lista de pedidos | erro ao gravar o log: ") + e.what(), "", kAA);
  }
}

}  // namespace

// URLBASE is read from the ANOTAAI section, with no environment choice.
void TConfiguracaoAnotaAi::ConfigurarAA() { UrlBaseAA = Instalacao::Valor("ANOTAAI", "URLBASE"); }

TAnotaAi::TAnotaAi(TAppContext& context) : FContext(context) {
  FConfigAA.Alterar([](TConfiguracaoAnotaAi& c) { c.ConfigurarAA(); });
}

bool TAnotaAi::Suporta(const QString& plataforma) const { return plataforma.compare(kAA, Qt::CaseInsensitive) == 0; }

// A listing still running (with its intake) holds the next poll back.
bool TAnotaAi::PodeIniciar(const QString&, bool token) const {
  // While a poll holds the flag, only a call with token set may start.
  return token || !FEstadoAA.ThreadChecarPedidosAA;
}

void TAnotaAi::CarregarConfiguracao(const QString&, const TConfiguracaoLida& lida) {
  if (!lida.Tabelas || !lida.TemConfigplataformas) return;
  FEstadoAA.Token.Definir(lida.Configplataformas.value("TOKENAA").toString());
}

bool TAnotaAi::Conectado(const QString&) const { return FEstadoAA.Conectado; }

QString TAnotaAi::UrlBase() const {
  // Trims the value and strips every trailing slash, so "api//" becomes "api". That way, base +
  // "/partnerauth/..." has exactly one slash.
  QString base = FConfigAA.Ler().UrlBaseAA.trimmed();
  while (base.endsWith('/')) base.chop(1);
  return base;
}

void TAnotaAi::Memo(TCanalMemo memo, const QString& linha) { FContext.Log.Linha(memo, linha); }

THttpRequest TAnotaAi::Requisicao(const QString& metodo, const QString& url) const {
  THttpRequest r;
  r.Method = metodo;
  r.Url = url;
  r.TimeoutMs = TempoLimiteMs;
  // The partner token goes as it is; "ContentType" is the header's own name.
  r.Header("Authorization", FEstadoAA.Token.Texto());
  r.Header("ContentType", "application/x-www-form-urlencoded");
  return r;
}

// ---------------------------------------------------------------------------
// Polling and intake

void TAnotaAi::Polling(const QString&) {
  // A poll that finds the flag taken returns without listing.
  TInFlightGuard vez(FEstadoAA.ThreadChecarPedidosAA);
  if (!vez.Owned()) return;

  std::vector<TPedidoListaAA> pedidos;
  // On failure the vector stays empty, since it was cleared first, so the intake below does
  // nothing.
  FEstadoAA.Conectado = ChecarListaPedidosAA(pedidos);
  // The intake runs inside the same poll: the next tick cannot start another
  // listing while these orders are being taken in. Only orders marked new
  // (check 0) are taken in.
  InsertListaPedidosAA(pedidos);
}

bool TAnotaAi::ChecarListaPedidosAA(std::vector<TPedidoListaAA>& pedidos) {
  pedidos.clear();
  const QString base = UrlBase();
  if (base.isEmpty()) {
    GravarLogSeguro("", "Obter lista de pedidos | erro: " + kSemEndereco, "", kAA);
    return false;
  }
  THttpResponse resp;
  try {
    resp = FContext.Http.Send(Requisicao("GET", base + "/partnerauth/ping/list"));
  } catch (const std::exception& e) {
    GravarLogSeguro("", QString("Obter lista de pedidos | erro: ") + e.what(), "", kAA);
    return false;
  }
  if (resp.StatusCode != 200) {
    GravarLogSeguro("", "Obter lista de pedidos | erro: " + resp.DescricaoErro(), Status(resp), kAA);
    return false;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(resp.Body);
  const QJsonObject info = doc.object().value("info").toObject();
  // The reply must be a JSON object whose "info" is itself an object. Only its first 500
  // characters go to the log.
  if (!doc.isObject() || !doc.object().value("info").isObject()) {
    GravarLogSeguro("", "Obter lista de pedidos | erro: resposta sem \"info\": " + resp.Text().left(500), Status(resp),
                    kAA);
    return false;
  }
  // When count is not a JSON integer, its text is parsed instead. Anything unreadable gives 0.
  const int count = info.value("count").toInt(TextoJson(info.value("count")).toInt());
  // A count of 0 or less still returns true, but reads no docs and writes no log rows.
  if (count > 0) {
    for (const QJsonValue& v : info.value("docs").toArray()) {
      const QJsonObject o = v.toObject();
      // Every listed order is kept, with its check text, whatever that check is. Filtering to
      // check "0" happens in InsertListaPedidosAA, after the logging.
      pedidos.push_back({TextoJson(o.value("_id")), TextoJson(o.value("check"))});
    }
    GravarLogsLista(FContext.Banco, pedidos, Status(resp));
  }
  return true;
}

namespace {

// The ids of the list that the order store holds for Anota AI, live or
// archived, read in a few statements.
QSet<QString> PedidosConhecidos(TDbConnection& conn, const QStringList& ids) {
  // Splits the ids into chunks of 500 for LeituraPedido::PedidosConhecidos, and unites the results
  // into one set.
  QSet<QString> conhecidos;
  constexpr int kPorComando = 500;
  for (int inicio = 0; inicio < ids.size(); inicio += kPorComando)
    conhecidos.unite(LeituraPedido::PedidosConhecidos(conn, ids.mid(inicio, kPorComando), kAA));
  return conhecidos;
}

}  // namespace

int TAnotaAi::InsertListaPedidosAA(const std::vector<TPedidoListaAA>& pedidos) {
  QStringList candidatos;
  for (const TPedidoListaAA& p : pedidos)
    if (p.Check.trimmed() == "0" && !p.Id.trimmed().isEmpty() && !candidatos.contains(p.Id)) candidatos << p.Id;
  if (candidatos.isEmpty()) return 0;
  // Orders known live or archived are not downloaded again. Whether an order
  // is new is decided again by the order writer, under its lock.
  QSet<QString> conhecidos;
  try {
    auto conn = FContext.Banco.Conexao();
    conhecidos = PedidosConhecidos(*conn, candidatos);
  } catch (const TDatabaseError& e) {
    GravarLogSeguro("", "Erro (InsertListaPedidosAA): " + e.Message(), e.Code(), kAA);
    return 0;
  } catch (const std::exception& e) {
    GravarLogSeguro("", QString("Erro (InsertListaPedidosAA): ") + e.what(), "", kAA);
    return 0;
  }

  int novos = 0;
  // Each id not in the known set is downloaded and imported. The count includes only orders the
  // import reports as both Ok and new.
  TomarPedidosNovos(candidatos, conhecidos, kAA, [&](const QString& id) {
    const TResultadoEntrada r = BaixarEEntrar(
        id, [this](const QString& i, QByteArray* json) { return ThrGetPedidoAA(i, *json); },
        [this](const QByteArray& json) { return Importar(QString::fromUtf8(json), TModoEntrada::Listagem); },
        FEsperaDownload);
    if (r.Ok() && r.Novo()) ++novos;
    return r;
  }, &FEsperaDownload);
  return novos;
}

bool TAnotaAi::ThrGetPedidoAA(const QString& CodPedido, QByteArray& resposta) {
  // Cleared first, so every failure path returns an empty reply.
  resposta.clear();
  const QString base = UrlBase();
  if (base.isEmpty()) {
    GravarLogSeguro("", "Obter pedido | erro: " + kSemEndereco, "", kAA);
    return false;
  }
  THttpResponse resp;
  try {
    resp = FContext.Http.Send(Requisicao("GET", MontarUrl(base, {"partnerauth", "ping", "get", CodPedido})));
  } catch (const std::exception& e) {
    GravarLogSeguro("", QString("Obter pedido | erro: ") + e.what(), "", kAA);
    return false;
  }
  // A transfer cut short is no order, even when what arrived reads as one.
  if (resp.StatusCode != 200 || resp.SemResposta()) {
    TVerificacaoPedido::GravarLogLimitado(CodPedido, "Obter pedido | erro: " + resp.DescricaoErro(), Status(resp), kAA);
    return false;
  }
  // Every refused reply says why, once an hour per order and reason.
  QJsonParseError erroJson;
  // The first reason that applies wins. The reply must parse, be an object, have success true, and
  // carry info._id equal to the requested id.
  const QJsonDocument doc = QJsonDocument::fromJson(resp.Body, &erroJson);
  QString motivo;
  if (erroJson.error != QJsonParseError::NoError) motivo = "resposta não é JSON: " + erroJson.errorString();
  else if (!doc.isObject()) motivo = "resposta não é um objeto JSON";
  else if (!SucessoVerdadeiro(doc.object().value("success"))) motivo = "resposta sem \"success\": true";
  else if (TextoJson(TJsonTable::Caminho(doc.object(), "info._id")) != CodPedido)
    motivo = "a resposta não traz o pedido " + CodPedido;
  if (!motivo.isEmpty()) {
    TVerificacaoPedido::GravarLogLimitado(CodPedido, "Obter pedido | erro: " + motivo, Status(resp), kAA);
    return false;
  }

  // Only a reply that passed every check is logged as fetched, saved as a formatted JSON file, and
  // returned.
  GravarLogSeguro(CodPedido, "Obter pedido.", Status(resp), kAA);
  GuardarJsonArquivo(FormatarJSON(resp.Text()), CodPedido, kAA,
                     QStringLiteral("Obter pedido | arquivo JSON não gravado: "));
  resposta = resp.Body;
  return true;
}

// ---------------------------------------------------------------------------
// Import

TResultadoEntrada TAnotaAi::Importar(const QString& json, TModoEntrada modo) {
  // Anota AI's part of the road: the order under "info", its own memo lines
  // and warnings, its service type as built.
  class TEntradaAA final : public TPassosEntrada {
  public:
    // Texto is a reference to Importar's json parameter. This holds because the object lives only
    // for the EntrarPedido call.
    TEntradaAA(TAnotaAi& aa, const QString& json, bool teste) : F(aa), Texto(json), Teste(teste) {
      Plataforma = kAA;
      Rotina = "GetPedidoNovoAA";
      Anuncio.Titulo = "Anota Ai";
      JsonInvalido = "resposta do pedido sem \"info\"";
      ConexaoAposId = true;
      MemoNaoImportado = false;
      FalhaBancoErroBanco = false;
    }
    QJsonObject Pedido(const QJsonObject& raiz) const override {
      // A root without an "info" object is rejected by throwing.
      if (!raiz.value("info").isObject()) throw TError("resposta do pedido sem \"info\"");
      return raiz.value("info").toObject();
    }
    QString Id(const QJsonObject& info) const override { return TextoJson(info.value("_id")); }
    // Payment types are looked up once per code and cached in tipos for this order. The whole
    // built order stays in Montado for the later hooks, but only Dados and Id go into
    // TPedidoMontado.
    TPedidoMontado Montar(TDbConnection& conn, const QJsonObject& info) const override {
      const TProdutosAA produtos = TProdutosAA::Carregar(conn, TProdutosAA::Codigos(info));
      QHash<QString, QString> tipos;
      Montado = MontarPedidoAA(info, produtos, [&](const QString& code) {
        if (!tipos.contains(code)) tipos.insert(code, GetTipoPagamento(conn, code, kAA));
        return tipos.value(code);
      });
      TPedidoMontado p;
      p.Dados = std::move(Montado.Dados);
      p.Id = Montado.Id;
      return p;
    }
    void AntesDeGravar(TAppContext*, const TPedidoMontado&, TModoEntrada) const override {
      // These memo lines come from Montado, so they depend on Montar having run earlier in the
      // same road.
      for (const QString& linha : Montado.MemoJson) F.Memo(MemoJSonPedidoAA, linha);
      for (const QString& linha : Montado.MemoLog) F.Memo(MemoLogAA, linha);
      for (const QString& linha : Montado.Memo1) F.Memo(TCanalMemo::Memo1, linha);
    }
    void DepoisDeGravar(TDbConnection& c, int codMov, const TPedidoMontado& p, TModoEntrada,
                        const QByteArray&) const override {
      // Outside test mode, the order's JSON is stored on the order's own connection, before the
      // order is marked with DefinirServidor.
      if (!Teste) GuardarJsonPedido(FormatarJSON(Texto), p.Id, kAA, c);
      TEstadoPedido::DefinirServidor(c, codMov);
    }
    void AposCommit(TResultadoEntrada& res, const TPedidoMontado& p, TModoEntrada) const override {
      // Warnings are logged only after the commit, and the built service type is copied into the
      // result.
      for (const QString& aviso : Montado.Avisos) GravarLogSeguro(p.Id, "Importar pedido | " + aviso, "", kAA);
      res.TipoAtendimento = Montado.TipoAtendimento;
    }
    void JaGravadoNoTeste(TAppContext& ctx, const TResultadoEntrada& res) const override {
      ctx.Notificador.MostrarPedidoNovo(res.CodMov, res.TipoAtendimento);
    }

  private:
    TAnotaAi& F;
    const QString& Texto;
    const bool Teste;
    // The order as built, for the memo lines, the warnings and its service type.
    mutable TPedidoAA Montado;
  };
  // Test mode comes from modo alone, and the text is passed on as UTF-8.
  return EntrarPedido(FContext, TEntradaAA(*this, json, modo == TModoEntrada::Teste), json.toUtf8(), modo);
}

bool TAnotaAi::GetPedidoNovoAA(const QString& JSON, const QString& jsonCarregado) {
  // "TESTE" imports jsonCarregado in test mode. Any other text is imported directly. An order
  // found only in the archive returns false.
  const bool teste = JSON == "TESTE";
  const TResultadoEntrada r = Importar(teste ? jsonCarregado : JSON, teste ? TModoEntrada::Teste : TModoEntrada::Direta);
  // An order found only in the archive is not taken in here.
  return r.Ok() && !r.Arquivado();
}

bool TAnotaAi::ImportarJson(const QString&, const QString& marcador, const QString& json, const QString&) {
  // Any other marker returns false without importing.
  if (marcador != "TESTE") return false;
  return GetPedidoNovoAA("TESTE", json);
}


// ---------------------------------------------------------------------------
// Actions

TAcoesPlataforma TAnotaAi::Acoes(const QString& plataforma) const { return AcoesDe(plataforma); }

TAcoesPlataforma TAnotaAi::AcoesDe(const QString&) {
  TAcoesPlataforma a;
  // The main window's connection pictures: the first ones.
  a.LugarImagemConexao = 1;
  a.TextoConectado = QString::fromUtf8("Anota Ai conectado");
  a.TextoDesconectado = QString::fromUtf8("Anota Ai desconectado");
  a.Nome = "Anota AI";
  a.SecaoSetup = "ANOTAAI";
  // Only polling updates the connection picture.
  a.ConexaoAposPolling = true;
  a.AlertaAceiteRecusado = "Não foi possivel confirmar pedidos no Anota Ai";
  // These words are the keys of kRecursos in AnotaAiAcoes. Transit and ready both send "T".
  a.Confirmacao = "A";
  a.Transito = a.Pronto = {"T"};
  a.Finalizado = {"F"};
  a.TemIcone = true;
  a.TesteJson = {.Item = "ANOTA AI", .Ordem = 30, .Marcador = "TESTE", .MarcadorLinha = "TESTE"};
  a.Logs.Titulo = "Anota Ai";
  a.Logs.Ordem = 30;
  a.Logs.Arranjo = TArranjoLogs::Horizontal;
  a.Logs.Pecas = {TPecaLogs::DeMemo(MemoLogAA), TPecaLogs::DeMemo(MemoJSonPedidoAA)};
  // Its action row sends its own words (accept, ready, finalize).
  a.Logs.Palavras = {{"ACCEPT", "A"}, {"READY", "T"}, {"FINALIZE", "F"}};
  // The token field is stored in configplataformas under TOKENAA, which CarregarConfiguracao reads
  // back.
  a.Configuracao = {"Anota Ai", "tbAA", 3, {
      {.Nome = "MemoTokenAA", .Rotulo = "Token de Acesso", .Tipo = TTipoCampoConfig::Memo,
       .Guarda = TGuardaCampoConfig::Configplataformas, .Chave = "TOKENAA"},
      TCampoConfig::Habilitar("ANOTAAI", "AA")}};
  a.Logs.Acoes = {.Escolhas = "cbAcaoAA",
                  .Pedido = "edCodPedidoAA",
                  .Confirmar = TControleLogs::ConfirmarStatus("Button13")};
  return a;
}

TResultadoAcao TAnotaAi::Acao(const QString&, const QString& acao, const QString& codPedido) {
  return AnotaAiAcoes(acao, codPedido);
}

TResultadoAcao TAnotaAi::AnotaAiAcoes(const QString& Acao, const QString& CodPedido) {
  // Maps each word to its path segment. For example, "T" posts to partnerauth/order/ready/<id>.
  static const QHash<QString, QString> kRecursos{{"A", "accept"}, {"T", "ready"}, {"F", "finalize"}};
  TResultadoAcao res;
  // An unknown word returns at once with only the message set, and no request is made.
  if (!kRecursos.contains(Acao)) {
    res.Mensagem = "Ação desconhecida: " + Acao;
    return res;
  }
  const QString base = UrlBase();
  if (base.isEmpty()) {
    res.Mensagem = kSemEndereco;
    GravarLogSeguro(CodPedido, "Ações | erro: " + kSemEndereco, "", kAA);
    return res;
  }
  const bool aceite = Acao == "A";
  // One request per call: a refused accept is kept by acceptance and sent
  // again on its back-off, not at once.
  THttpResponse resp;
  try {
    resp = FContext.Http.Send(
        Requisicao("POST", MontarUrl(base, {"partnerauth", "order", kRecursos.value(Acao), CodPedido})));
  } catch (const std::exception& e) {
    // An exception is turned into a response carrying the error text, so both failures follow the
    // same logging path.
    resp = {};
    resp.Error = QString::fromUtf8(e.what());
  }
  if (!resp.Error.isEmpty()) GravarLogSeguro("", "Ações | erro: " + resp.Error, Status(resp), kAA);
  res.StatusCode = resp.StatusCode;
  // The message is the reply's text, or the error when there is one.
  res.Mensagem = resp.Error.isEmpty() ? resp.Text() : resp.Error;
  // No answer, or one cut short: Anota AI may have taken the word.
  res.Desconhecido = resp.SemResposta();

  // A reply other than 200 warns the operator only for an accept. Other words return with just the
  // status and message.
  if (resp.StatusCode != 200) {
    if (aceite) {
      // Acceptance shows the card once per order, naming it.
      res.Aviso = TAvisoOperador{"Anota ai não processou o aceite do pedido, selecione o pedido e clique em aceitar!",
                                 "Aceite de pedido Anota ai", "!"};
      GravarLogSeguro(CodPedido, "Ações | Atenção: Anota ai não processou o aceite do pedido de forma automatica.",
                      Status(resp), kAA);
    }
    return res;
  }
  const QJsonDocument doc = QJsonDocument::fromJson(resp.Body);
  // When "success" is present, Ok follows it, and only a true value writes a log row. A body
  // without "success" leaves Ok unset and is logged as an error.
  if (doc.isObject() && doc.object().contains("success")) {
    res.Ok = SucessoVerdadeiro(doc.object().value("success"));
    if (res.Ok) GravarLogSeguro(CodPedido, "Ações | Confirmado com sucesso!", Status(resp), kAA);
    return res;
  }
  GravarLogSeguro(CodPedido,
                  "Ações | Atenção: Anota ai não processou o aceite do pedido, encontrou erro: \r" + resp.Text(),
                  Status(resp), kAA);
  return res;
}
