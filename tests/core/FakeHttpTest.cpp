// The in-process HTTP fake stands in for the wire only if it sees what a
// server sees and refuses what the client refuses: each request goes both
// ways and the two records and replies must agree.
#include "core/infra/Errors.h"
#include "core/infra/HttpClient.h"
#include "support/FakeHttp.h"
#include "support/FakeHttpServer.h"

#include <gtest/gtest.h>

namespace {

// One request, described once and built twice. Status and Resposta are the reply that both the
// socket server and the in-process fake are told to give for Metodo plus the joined path.
struct TPedidoCaso {
  const char* Nome;
  const char* Metodo;
  QStringList Segmentos;
  QList<QPair<QString, QString>> Consulta;
  QList<QPair<QString, QString>> Cabecalhos;
  QString ContentType, Accept, Usuario, Senha;
  QByteArray Corpo;
  int Status;
  std::string Resposta;
};

// Query values are percent-encoded before addQueryItem, and the URL comes from MontarUrl with the
// given origin. Both sends pass the server's own URL as origin, so the Host and path seen by
// either side come from identical requests.
THttpRequest Montar(const TPedidoCaso& c, const QString& origem) {
  THttpRequest r;
  r.Method = c.Metodo;
  QUrlQuery q;
  for (const auto& [k, v] : c.Consulta) q.addQueryItem(k, QUrl::toPercentEncoding(v));
  r.Url = MontarUrl(origem, c.Segmentos, q);
  for (const auto& [k, v] : c.Cabecalhos) r.Header(k, v);
  r.ContentType = c.ContentType;
  r.Accept = c.Accept;
  r.BasicUser = c.Usuario;
  r.BasicPassword = c.Senha;
  r.Body = c.Corpo;
  r.TimeoutMs = 5000;
  return r;
}

class FakeHttpComoOFio : public testing::TestWithParam<TPedidoCaso> {};

// The same case goes over a real socket through THttpClient and through the fake's own Send. Each
// side must record exactly one request, and every recorded field and reply field compared below
// must match.
TEST_P(FakeHttpComoOFio, RegistraERespondeComoOServidor) {
  const TPedidoCaso c = GetParam();
  TFakeHttpServer servidor;
  TFakeHttp fake(servidor.Url());
  // Segments joined raw with '/', e.g. {"oauth", "token"} gives "/oauth/token".
  const std::string caminho = "/" + c.Segmentos.join('/').toStdString();
  // Both sides take replies through the TFakeMarketplace base, so one loop registers the same
  // answer on each.
  for (TFakeMarketplace* m : std::initializer_list<TFakeMarketplace*>{&servidor, &fake})
    m->Responder(c.Metodo, caminho, {c.Status, c.Resposta});

  const THttpResponse pelaRede = THttpClient::Send(Montar(c, servidor.Url()));
  const THttpResponse emProcesso = fake.Send(Montar(c, servidor.Url()));

  ASSERT_EQ(servidor.Requests().size(), 1u);
  ASSERT_EQ(fake.Requests().size(), 1u);
  const TRecordedRequest rede = servidor.Requests()[0], local = fake.Requests()[0];
  EXPECT_EQ(local.Method, rede.Method);
  EXPECT_EQ(local.Path, rede.Path);
  EXPECT_EQ(local.Target, rede.Target);
  EXPECT_EQ(local.Query, rede.Query);
  EXPECT_EQ(local.Body, rede.Body);
  EXPECT_EQ(local.Params, rede.Params);
  // "cache-control" is looked up in lower case, as the case sends it.
  for (const char* h : {"Host", "Content-Type", "Accept", "Authorization", "X-Loja", "cache-control"})
    EXPECT_EQ(local.Header(h), rede.Header(h)) << h;
  // Content-Length is compared only when a body was sent.
  if (!c.Corpo.isEmpty()) EXPECT_EQ(local.Header("Content-Length"), rede.Header("Content-Length"));

  EXPECT_EQ(emProcesso.StatusCode, pelaRede.StatusCode);
  EXPECT_EQ(emProcesso.Ok(), pelaRede.Ok());
  EXPECT_EQ(emProcesso.Error, pelaRede.Error);
  EXPECT_EQ(emProcesso.Body, pelaRede.Body);
  EXPECT_EQ(emProcesso.HeaderValue("content-type"), pelaRede.HeaderValue("content-type"));
  EXPECT_EQ(emProcesso.ReasonPhrase, pelaRede.ReasonPhrase);
  EXPECT_EQ(emProcesso.DescricaoErro(), pelaRede.DescricaoErro());
}

// Cases cover encoded path segments and query values, Basic credentials with a form body, an empty
// header value with Content-Type given both as a header and a field, a lower-case method answered
// 404, and a 503 with a plain-text body.
INSTANTIATE_TEST_SUITE_P(
    Seams, FakeHttpComoOFio,
    testing::Values(
        TPedidoCaso{"GetComConsultaCodificada", "GET", {"orders", "a b/ç", "x+y"},
                    {{"status", "A,B"}, {"q", "1+1 = 2&x"}}, {{"Authorization", "Bearer tok"}, {"X-Loja", "l-1"}},
                    {}, "application/json", {}, {}, {}, 200, R"({"ok":true})"},
        TPedidoCaso{"PostFormularioComBasic", "POST", {"oauth", "token"}, {}, {{"cache-control", "no-cache"}},
                    "application/x-www-form-urlencoded", {}, "integrador", "s3gr:do",
                    Formulario({{"grant_type", "client_credentials"}, {"client_secret", "a&b=c +"}}), 201,
                    R"({"access_token":"t"})"},
        TPedidoCaso{"PutJsonComCabecalhoVazioEContentTypeRepetido", "PUT", {"orders", "1", "status"}, {},
                    {{"X-Loja", ""}, {"Content-Type", "text/plain"}}, "application/json; charset=UTF-8", {}, {}, {},
                    R"({"status":"CONFIRMED","nome":"Zé \"da\" Silva"})", 204, ""},
        TPedidoCaso{"PatchRecusado", "patch", {"v1", "pedido"}, {}, {}, "application/json", {}, {}, {}, "{}", 404,
                    R"({"error":"not found"})"},
        TPedidoCaso{"ErroDoServidor", "DELETE", {"events", "ev-1"}, {}, {}, {}, {}, {}, {}, {}, 503, "fora do ar"}),
    [](const auto& info) { return std::string(info.param.Nome); });

// An empty URL, one without a scheme, and a path with an encoded ".." make both the client and the
// fake throw THttpError. So does a header value carrying CR LF. A URL outside the fake's origin
// gets SemResposta and is not recorded, just as the real client finds nothing listening on port 1.
TEST(FakeHttp, RecusaOQueOClienteRecusaEOutraOrigemNaoResponde) {
  TFakeHttp fake("http://marketplace.teste");
  for (const QString& url : {QString(), QString("sem-endereco"), QString("http://marketplace.teste/orders/%2E%2E/x")}) {
    THttpRequest r;
    r.Url = url;
    EXPECT_THROW(THttpClient::Send(r), THttpError) << url.toStdString();
    EXPECT_THROW(fake.Send(r), THttpError) << url.toStdString();
  }
  THttpRequest quebra;
  quebra.Url = "http://marketplace.teste/orders";
  quebra.Header("X-Loja", "a\r\nHost: outro");
  EXPECT_THROW(THttpClient::Send(quebra), THttpError);
  EXPECT_THROW(fake.Send(quebra), THttpError);

  THttpRequest outra;
  outra.Url = "http://127.0.0.1:1/orders";
  const THttpResponse resp = fake.Send(outra);
  EXPECT_TRUE(resp.SemResposta());
  EXPECT_TRUE(THttpClient::Send(outra).SemResposta()) << "nothing listens there for the real client either";
  EXPECT_TRUE(fake.Requests().empty());
}

// Baixar hands a 2xx body to the piece callback and leaves resp.Body empty, with progress ending
// at 3000. A callback returning false turns the transfer into an Error. A LimiteBytes of 100
// against the 3000-byte body makes Send fail with an empty Body. A 404 is not streamed, so its
// body stays in resp.Body.
TEST(FakeHttp, BaixarEntregaOCorpoDeUm2xxEOLimiteValeComoNoCliente) {
  TFakeHttp fake;
  fake.Responder("GET", "/pacote.zip", {200, std::string(3000, 'z'), "application/zip"});
  fake.Responder("GET", "/faltando", {404, "nao ha"});
  THttpRequest r;
  r.Url = fake.Url() + "/pacote.zip";
  QByteArray recebido;
  qint64 progresso = -1;
  THttpResponse resp = fake.Baixar(
      r, [&](const QByteArray& p) { return recebido += p, true; }, [&](qint64 n, qint64) { progresso = n; });
  EXPECT_EQ(resp.StatusCode, 200);
  EXPECT_TRUE(resp.Body.isEmpty());
  EXPECT_EQ(recebido, QByteArray(3000, 'z'));
  EXPECT_EQ(progresso, 3000);

  resp = fake.Baixar(r, [](const QByteArray&) { return false; });
  EXPECT_FALSE(resp.Error.isEmpty()) << "a refused piece ends the transfer as a failure";

  r.LimiteBytes = 100;
  resp = fake.Send(r);
  EXPECT_FALSE(resp.Error.isEmpty());
  EXPECT_TRUE(resp.Body.isEmpty());

  THttpRequest faltando;
  faltando.Url = fake.Url() + "/faltando";
  resp = fake.Baixar(faltando, [](const QByteArray&) { return true; });
  EXPECT_EQ(resp.StatusCode, 404);
  EXPECT_EQ(resp.Body, "nao ha");
}

}  // namespace
