// What the HTTP client refuses to do with what a server sends: follow a
// redirect to another origin, take a transfer cut short as a reply, wait on a
// dripping reply past its deadline, hold a reply past its size cap.
#include "core/infra/HttpClient.h"
#include "support/FakeHttpServer.h"
#include "support/RawHttpServer.h"
#include "support/TestEnv.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

const char* kSegredo = "client_secret=s3gr3do-da-loja";

// A redirect on server "a" to another origin: nothing of the request may
// reach the other origin, and the caller sees the 3xx as a failure.
struct TRedirectOutraOrigem {
  const char* Nome;
  const char* Metodo;
  int Status;
  // "B" is replaced by the other server's port, "A" by this one's.
  const char* Destino;
};

class RedirecionamentoParaOutraOrigem : public testing::TestWithParam<TRedirectOutraOrigem> {};

TEST_P(RedirecionamentoParaOutraOrigem, NaoEnviaNadaParaLa) {
  const TRedirectOutraOrigem c = GetParam();
  TFakeHttpServer a, b;
  std::string destino = c.Destino;
  for (auto [marca, porta] : {std::pair{"B", b.Port()}, std::pair{"A", a.Port()}})
    if (const auto p = destino.find(marca); p != std::string::npos) destino.replace(p, 1, std::to_string(porta));
  TCannedReply r{c.Status, "movido"};
  r.Location = destino;
  a.Responder(c.Metodo, "/token", r);
  b.Responder(c.Metodo, "/roubo", {200, "{}"});

  THttpRequest req;
  req.Method = c.Metodo;
  req.Url = a.Url() + "/token";
  req.Header("Authorization", "Bearer tok-secreto");
  req.BasicUser = "integrador";
  req.BasicPassword = "segredo";
  if (std::string(c.Metodo) == "POST") {
    req.ContentType = "application/x-www-form-urlencoded";
    req.Body = kSegredo;
  }
  const THttpResponse resp = THttpClient::Send(req);

  EXPECT_TRUE(b.Requests().empty()) << "the other origin got a request";
  EXPECT_EQ(a.Requests().size(), 1u) << "the redirect was followed back to this server under another name";
  EXPECT_EQ(resp.StatusCode, c.Status);
  EXPECT_FALSE(resp.Ok());
  EXPECT_TRUE(resp.Error.isEmpty()) << resp.Error.toStdString();
  EXPECT_TRUE(resp.DescricaoErro().contains("não seguido")) << resp.DescricaoErro().toStdString();
  EXPECT_FALSE(resp.DescricaoErro().contains("roubo")) << "only the origin of the address is shown";
}

INSTANTIATE_TEST_SUITE_P(
    HttpClient, RedirecionamentoParaOutraOrigem,
    testing::Values(TRedirectOutraOrigem{"Get302OtherPort", "GET", 302, "http://127.0.0.1:B/roubo?t=1"},
                    TRedirectOutraOrigem{"Post307OtherPort", "POST", 307, "http://127.0.0.1:B/roubo"},
                    TRedirectOutraOrigem{"Post308OtherPort", "POST", 308, "http://127.0.0.1:B/roubo"},
                    TRedirectOutraOrigem{"Post301OtherPort", "POST", 301, "http://127.0.0.1:B/roubo"},
                    TRedirectOutraOrigem{"Post303OtherPort", "POST", 303, "http://127.0.0.1:B/roubo"},
                    TRedirectOutraOrigem{"SchemeRelativeOtherPort", "GET", 302, "//127.0.0.1:B/roubo"},
                    // The same listening socket under another host name: still another origin.
                    TRedirectOutraOrigem{"OtherHostSamePort", "POST", 307, "http://localhost:A/roubo"},
                    // http -> https on the same host and port is another scheme.
                    TRedirectOutraOrigem{"UpgradeToHttps", "GET", 301, "https://127.0.0.1:A/roubo"}),
    [](const auto& info) { return std::string(info.param.Nome); });

// Same-origin redirects are followed with the method and body HTTP asks for.
struct TRedirectMesmaOrigem {
  const char* Nome;
  const char* Metodo;
  int Status;
  const char* MetodoSeguinte;
  bool RepeteCorpo;
};

class RedirecionamentoNaMesmaOrigem : public testing::TestWithParam<TRedirectMesmaOrigem> {};

TEST_P(RedirecionamentoNaMesmaOrigem, SegueComOMetodoCerto) {
  const TRedirectMesmaOrigem c = GetParam();
  TFakeHttpServer a;
  TCannedReply r{c.Status, ""};
  r.Location = "/v2/destino?x=1";  // relative, as servers often send
  a.Responder(c.Metodo, "/v1/origem", r);
  a.Responder(c.MetodoSeguinte, "/v2/destino", {200, R"({"ok":true})"});

  THttpRequest req;
  req.Method = c.Metodo;
  req.Url = a.Url() + "/v1/origem";
  req.Header("Authorization", "Bearer tok");
  if (std::string(c.Metodo) != "GET") {
    req.ContentType = "application/json";
    req.Body = R"({"a":1})";
  }
  const THttpResponse resp = THttpClient::Send(req);
  EXPECT_EQ(resp.StatusCode, 200) << resp.DescricaoErro().toStdString();
  EXPECT_EQ(resp.Text(), R"({"ok":true})");
  const auto seguintes = a.Requests(c.MetodoSeguinte, "/v2/destino");
  ASSERT_EQ(seguintes.size(), 1u);
  EXPECT_EQ(seguintes[0].Query, "x=1");
  EXPECT_EQ(seguintes[0].Header("Authorization"), "Bearer tok");
  EXPECT_EQ(seguintes[0].Body, c.RepeteCorpo ? R"({"a":1})" : "");
  if (!c.RepeteCorpo) EXPECT_EQ(seguintes[0].Header("Content-Type"), "");
}

INSTANTIATE_TEST_SUITE_P(HttpClient, RedirecionamentoNaMesmaOrigem,
                         testing::Values(TRedirectMesmaOrigem{"Get302", "GET", 302, "GET", false},
                                         TRedirectMesmaOrigem{"Post307RepeatsThePost", "POST", 307, "POST", true},
                                         TRedirectMesmaOrigem{"Put308RepeatsThePut", "PUT", 308, "PUT", true},
                                         TRedirectMesmaOrigem{"Post302BecomesGet", "POST", 302, "GET", false},
                                         TRedirectMesmaOrigem{"Post301BecomesGet", "POST", 301, "GET", false},
                                         TRedirectMesmaOrigem{"Put303BecomesGet", "PUT", 303, "GET", false}),
                         [](const auto& info) { return std::string(info.param.Nome); });

TEST(HttpClient, ARedirectLoopEndsAfterAFewHops) {
  TFakeHttpServer a;
  TCannedReply r{302, ""};
  r.Location = "/de-novo";
  a.Responder("GET", "/de-novo", r);
  THttpRequest req;
  req.Url = a.Url() + "/de-novo";
  const THttpResponse resp = THttpClient::Send(req);
  EXPECT_EQ(resp.StatusCode, 302);
  EXPECT_FALSE(resp.Ok());
  EXPECT_EQ(a.Requests().size(), static_cast<size_t>(THttpRequest::kMaxRedirecionamentos + 1));
}

// A transfer that ends short is an error whatever its status, for Send and
// for Baixar.
struct TCorte {
  const char* Nome;
  long CortarApos;
  bool Derrubar;
  int Status;
};

class TransferenciaCortada : public testing::TestWithParam<TCorte> {};

TEST_P(TransferenciaCortada, EhErroNuncaUmaResposta) {
  const TCorte c = GetParam();
  TFakeHttpServer s;
  TCannedReply r{c.Status, std::string(5000, 'x')};
  r.CortarApos = c.CortarApos;
  r.Derrubar = c.Derrubar;
  s.Responder("GET", "/pedido", r);
  THttpRequest req;
  req.Url = s.Url() + "/pedido";

  const THttpResponse enviado = THttpClient::Send(req);
  EXPECT_FALSE(enviado.Error.isEmpty()) << "status " << enviado.StatusCode << ", " << enviado.Body.size() << " bytes";
  EXPECT_TRUE(enviado.SemResposta());

  QByteArray recebido;
  const THttpResponse baixado = THttpClient::Baixar(req, [&](const QByteArray& p) {
    recebido += p;
    return true;
  });
  EXPECT_FALSE(baixado.Error.isEmpty()) << "status " << baixado.StatusCode << ", " << recebido.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(HttpClient, TransferenciaCortada,
                         testing::Values(TCorte{"CutRightAfterTheHeaders", 0, false, 200},
                                         TCorte{"CutHalfway", 2500, false, 200},
                                         TCorte{"DroppedAfterTheHeaders", -1, true, 200},
                                         TCorte{"CutErrorReply", 100, false, 503}),
                         [](const auto& info) { return std::string(info.param.Nome); });

TEST(HttpClient, AWholeReplyAfterTheCutCasesStillCounts) {
  TFakeHttpServer s;
  TCannedReply r{200, std::string(5000, 'x')};
  r.CortarApos = 5000;  // announces and sends everything
  s.Responder("GET", "/pedido", r);
  THttpRequest req;
  req.Url = s.Url() + "/pedido";
  const THttpResponse resp = THttpClient::Send(req);
  EXPECT_TRUE(resp.Error.isEmpty()) << resp.Error.toStdString();
  EXPECT_EQ(resp.Body.size(), 5000);
}

TEST(HttpClient, ADrippingReplyEndsAtTheDeadline) {
  TFakeHttpServer s;
  TCannedReply gotejando{200, R"({"id":"1")"};
  gotejando.GotejarMs = 50;
  gotejando.Anunciar = 1000 * 1000;  // under the size cap
  s.Responder("GET", "/pedido", gotejando);

  for (const bool baixar : {false, true}) {
    THttpRequest req;
    req.Url = s.Url() + "/pedido";
    req.TimeoutMs = 30000;  // never idle long enough for the idle time-out
    req.PrazoMs = 1500;
    QElapsedTimer relogio;
    relogio.start();
    const THttpResponse resp =
        baixar ? THttpClient::Baixar(req, [](const QByteArray&) { return true; }) : THttpClient::Send(req);
    EXPECT_TRUE(resp.Error.contains("Tempo de resposta esgotado")) << resp.Error.toStdString();
    EXPECT_GE(relogio.elapsed(), 1400);
    EXPECT_LT(relogio.elapsed(), 15000) << "the deadline did not end the call";
  }
}

TEST(HttpClient, TheDeadlineCoversTheRedirectsToo) {
  TFakeHttpServer s;
  TCannedReply lento{307, "", "application/json", 800};
  lento.Location = "/b";
  s.Responder("GET", "/a", lento);
  TCannedReply lento2 = lento;
  lento2.Location = "/a";
  s.Responder("GET", "/b", lento2);
  THttpRequest req;
  req.Url = s.Url() + "/a";
  req.PrazoMs = 1200;
  const THttpResponse resp = THttpClient::Send(req);
  EXPECT_TRUE(resp.Error.contains("Tempo de resposta esgotado")) << resp.DescricaoErro().toStdString();
  EXPECT_LE(s.Requests().size(), 2u);
}

// The size cap, announced or not, for Send and Baixar; settable per call.
struct TTamanho {
  const char* Nome;
  size_t Bytes;
  bool SemTamanho;
  qint64 Limite;  // 0: the default
  bool Aceita;
};

class LimiteDeTamanho : public testing::TestWithParam<TTamanho> {};

TEST_P(LimiteDeTamanho, RecusaOQuePassaDoLimite) {
  const TTamanho c = GetParam();
  TFakeHttpServer s;
  // Not a type the fake compresses: compressing 20 MB would take longer than the test.
  TCannedReply r{200, std::string(c.Bytes, 'x'), "application/octet-stream"};
  r.SemTamanho = c.SemTamanho;
  s.Responder("GET", "/lista", r);
  THttpRequest req;
  req.Url = s.Url() + "/lista";
  if (c.Limite > 0) req.LimiteBytes = c.Limite;

  const THttpResponse resp = THttpClient::Send(req);
  qint64 baixados = 0;
  const THttpResponse baixado = THttpClient::Baixar(req, [&](const QByteArray& p) {
    baixados += p.size();
    return true;
  });
  if (c.Aceita) {
    EXPECT_TRUE(resp.Error.isEmpty()) << resp.Error.toStdString();
    EXPECT_EQ(resp.Body.size(), static_cast<qsizetype>(c.Bytes));
    EXPECT_TRUE(baixado.Error.isEmpty()) << baixado.Error.toStdString();
    EXPECT_EQ(baixados, static_cast<qint64>(c.Bytes));
  } else {
    EXPECT_TRUE(resp.Error.contains("limite")) << resp.StatusCode << " " << resp.Error.toStdString() << resp.Body.left(200).toStdString();
    EXPECT_TRUE(resp.Body.isEmpty()) << "a refused reply keeps no body (it would go to the log)";
    EXPECT_TRUE(baixado.Error.contains("limite")) << baixado.Error.toStdString();
    EXPECT_LE(baixados, c.Limite > 0 ? c.Limite : 8388608);
  }
}

INSTANTIATE_TEST_SUITE_P(
    HttpClient, LimiteDeTamanho,
    testing::Values(TTamanho{"AnnouncedPastTheDefault", 20u << 20, false, 0, false},
                    TTamanho{"ChunkedPastTheDefault", 20u << 20, true, 0, false},
                    TTamanho{"UnderTheDefault", 2u << 20, false, 0, true},
                    // The default cap is 8 MiB: exactly that is taken, one byte more is not.
                    TTamanho{"ExactlyTheDefault", 8388608, false, 0, true},
                    TTamanho{"ChunkedExactlyTheDefault", 8388608, true, 0, true},
                    TTamanho{"OneBytePastTheDefault", 8388609, false, 0, false},
                    TTamanho{"ChunkedOneBytePastTheDefault", 8388609, true, 0, false},
                    TTamanho{"PastASmallCapOfTheCall", 100000, true, 50000, false},
                    TTamanho{"ExactlyTheCapOfTheCall", 50000, false, 50000, true},
                    TTamanho{"ACallMayRaiseTheCap", 12u << 20, false, 16 << 20, true}),
    [](const auto& info) { return std::string(info.param.Nome); });

}  // namespace
namespace {

// A reply refused at the transport is an error whatever its status, so the
// caller's failure path (and its log row) runs.
struct TRecusa {
  const char* Nome;
  TCannedReply Resposta;
  const char* Erro;
};

class RecusaNoTransporte : public testing::TestWithParam<TRecusa> {};

TEST_P(RecusaNoTransporte, NaoEhOk) {
  TFakeHttpServer s;
  s.Responder("GET", "/lista", GetParam().Resposta);
  THttpRequest req;
  req.Url = s.Url() + "/lista";
  const THttpResponse resp = THttpClient::Send(req);
  EXPECT_EQ(resp.StatusCode, 200);
  EXPECT_FALSE(resp.Ok());
  EXPECT_TRUE(resp.SemResposta());
  EXPECT_TRUE(resp.Body.isEmpty());
  EXPECT_TRUE(resp.Error.contains(GetParam().Erro)) << resp.Error.toStdString();
}

TCannedReply ComCabecalhos(TCannedReply r, std::vector<std::pair<std::string, std::string>> h) {
  r.Cabecalhos = std::move(h);
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    HttpClient, RecusaNoTransporte,
    testing::Values(
        // The fake compresses JSON: 9 MB of blanks travel as a few bytes.
        TRecusa{"CompressedBodyInflatesPastTheCap", {200, std::string(9u << 20, ' ')}, "limite"},
        TRecusa{"TwoConflictingContentLengths",
                ComCabecalhos({200, R"({"a":1})", "application/octet-stream"}, {{"Content-Length", "3"}}),
                "Content-Length"}),
    [](const auto& info) { return std::string(info.param.Nome); });

}  // namespace

namespace {

// A connection that drops after the request went out, before any answer:
// the server sees the request once per call, whatever its method, and the
// caller sees a failure (its own retry decides whether to send it again).
struct TQueda {
  const char* Nome;
  const char* Metodo;
  QByteArray Corpo;
};

class ConexaoCaiSemResposta : public testing::TestWithParam<TQueda> {};

TEST_P(ConexaoCaiSemResposta, OPedidoSaiUmaVezEVoltaFalha) {
  const TQueda c = GetParam();
  TRawHttpServer s([](TRawHttpServer::TConexao&, const std::string&) {});  // reads, then closes without a word
  THttpRequest req;
  req.Method = c.Metodo;
  req.Url = s.Url() + "/pedidos/1/status";
  req.ContentType = "application/json";
  req.Body = c.Corpo;

  const THttpResponse resp = THttpClient::Send(req);

  EXPECT_FALSE(resp.Ok());
  EXPECT_TRUE(resp.SemResposta()) << resp.StatusCode << " " << resp.Error.toStdString();
  const auto recebidas = s.Requisicoes();
  ASSERT_EQ(recebidas.size(), 1u) << "the transport sent the request again on its own";
  EXPECT_EQ(recebidas[0].rfind(std::string(c.Metodo) + " /pedidos/1/status ", 0), 0u) << recebidas[0];
  EXPECT_TRUE(recebidas[0].ends_with("\r\n\r\n" + c.Corpo.toStdString())) << recebidas[0];
}

INSTANTIATE_TEST_SUITE_P(HttpClient, ConexaoCaiSemResposta,
                         testing::Values(TQueda{"PostWithBody", "POST", R"({"status":"DONE"})"},
                                         TQueda{"PostWithoutBody", "POST", ""},
                                         TQueda{"PutWithBody", "PUT", R"({"status":"READY"})"},
                                         TQueda{"PatchWithBody", "PATCH", R"({"status":"DISPATCHED"})"},
                                         TQueda{"DeleteWithoutBody", "DELETE", ""},
                                         TQueda{"GetWithBody", "GET", R"({"filtro":1})"}),
                         [](const auto& info) { return std::string(info.param.Nome); });

// A body that goes out once still goes out whole, large or empty, with its
// length announced.
struct TCorpoEnviado {
  const char* Nome;
  const char* Metodo;
  qsizetype Tamanho;
};

class CorpoEnviado : public testing::TestWithParam<TCorpoEnviado> {};

TEST_P(CorpoEnviado, ChegaInteiro) {
  const TCorpoEnviado c = GetParam();
  TFakeHttpServer s;
  s.Responder(c.Metodo, "/pedido", {200, "{}"});
  QByteArray corpo(c.Tamanho, 'a');
  for (qsizetype i = 0; i < corpo.size(); ++i) corpo[i] = static_cast<char>('a' + i % 26);
  THttpRequest req;
  req.Method = c.Metodo;
  req.Url = s.Url() + "/pedido";
  req.ContentType = "application/octet-stream";
  req.Body = corpo;

  const THttpResponse resp = THttpClient::Send(req);

  EXPECT_TRUE(resp.Ok()) << resp.DescricaoErro().toStdString();
  const auto r = s.Requests(c.Metodo, "/pedido");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(r[0].Body == corpo.toStdString()) << r[0].Body.size() << " of " << corpo.size() << " bytes";
  EXPECT_EQ(r[0].Header("Content-Length"), std::to_string(corpo.size()));
}

INSTANTIATE_TEST_SUITE_P(HttpClient, CorpoEnviado,
                         testing::Values(TCorpoEnviado{"EmptyPost", "POST", 0},
                                         TCorpoEnviado{"SmallPut", "PUT", 40},
                                         TCorpoEnviado{"PostOfSeveralMegabytes", "POST", 3 << 20}),
                         [](const auto& info) { return std::string(info.param.Nome); });

// A server that sends without end while the caller is slow: what the client
// takes off the wire ahead of the caller stays small, so memory does not grow
// with the server's speed. The caller stops at its first piece until the
// server can send no more (or has sent far more than any buffer should hold).
TEST(HttpClient, ADownloadTakesOffTheWireOnlyWhatTheCallerKeepsUpWith) {
  std::atomic<long long> enviados{0};
  std::atomic_bool travado{false};
  TRawHttpServer s([&](TRawHttpServer::TConexao& c, const std::string&) {
    if (c.Enviar(CabecaHttp(200, -1))) c.EnviarSemFim(enviados, &travado);
  });
  constexpr long long kBastante = 256ll << 20;
  THttpRequest req;
  req.Url = s.Url() + "/pacote.zip";
  req.LimiteBytes = 48 << 20;
  long long recebidos = 0;
  long long adiantado = -1;
  qsizetype maiorPedaco = 0;
  const THttpResponse resp = THttpClient::Baixar(req, [&](const QByteArray& pedaco) {
    if (adiantado < 0) {
      const QDeadlineTimer limite(60000);
      while (!travado && enviados < kBastante && !limite.hasExpired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      adiantado = enviados - recebidos;
    }
    recebidos += pedaco.size();
    maiorPedaco = std::max(maiorPedaco, pedaco.size());
    return true;
  });

  EXPECT_TRUE(resp.Error.contains("limite")) << resp.Error.toStdString();
  EXPECT_LE(recebidos, req.LimiteBytes);
  EXPECT_LT(adiantado, 24ll << 20) << "bytes taken off the wire while the caller held its first piece";
  EXPECT_LE(maiorPedaco, 1 << 20) << "bytes of the download held at once";
}

// Of a download answered with an error only the body's head is kept, however
// much the server sends or announces; a small error body comes whole.
struct TErroGrande {
  const char* Nome;
  int Status;
  long long Anunciado;  // -1: no Content-Length
  bool SemFim;          // the server keeps sending until the client goes
  qsizetype Corpo;      // what is sent before that
};

class CorpoDeErroNoDownload : public testing::TestWithParam<TErroGrande> {};

TEST_P(CorpoDeErroNoDownload, GuardaSoACabeca) {
  const TErroGrande c = GetParam();
  std::atomic<long long> enviados{0};
  const std::string inicio = "<html>erro " + std::to_string(c.Status) + "</html>";
  std::string corpo = inicio + std::string(static_cast<size_t>(c.Corpo) - inicio.size(), '.');
  TRawHttpServer s([&](TRawHttpServer::TConexao& con, const std::string&) {
    if (con.Enviar(CabecaHttp(c.Status, c.Anunciado, "text/html")) && con.Enviar(corpo) && c.SemFim)
      con.EnviarSemFim(enviados);
  });
  THttpRequest req;
  req.Url = s.Url() + "/pacote.zip";
  req.LimiteBytes = qint64(1) << 30;
  qint64 aoChamador = 0;

  const THttpResponse resp = THttpClient::Baixar(req, [&](const QByteArray& p) {
    aoChamador += p.size();
    return true;
  });

  EXPECT_EQ(resp.StatusCode, c.Status);
  EXPECT_EQ(aoChamador, 0) << "an error body is not handed on as the download";
  EXPECT_TRUE(resp.Error.isEmpty()) << resp.Error.toStdString();
  EXPECT_TRUE(resp.Body.startsWith(QByteArray::fromStdString(inicio))) << resp.Body.left(80).toStdString();
  EXPECT_EQ(resp.Body.size(), std::min<qsizetype>(c.Corpo, THttpRequest::kCabecaErroDownload)) << "bytes kept";
  EXPECT_LT(enviados, 16ll << 20) << "the rest of the error body was read anyway";
}

INSTANTIATE_TEST_SUITE_P(
    HttpClient, CorpoDeErroNoDownload,
    testing::Values(TErroGrande{"SmallNotFoundComesWhole", 404, 300, false, 300},
                    TErroGrande{"NotFoundAnnouncing900MB", 404, 900ll << 20, true, 8192},
                    TErroGrande{"EndlessServerErrorWithoutLength", 500, -1, true, 8192},
                    TErroGrande{"ExactlyTheHead", 503, 4096, false, 4096}),
    [](const auto& info) { return std::string(info.param.Nome); });

// A download follows a redirect only within its origin, as every request
// does: the credentials it carries never reach another host.
TEST(HttpClient, ADownloadFollowsRedirectsOnlyWithinItsOrigin) {
  TFakeHttpServer a, b;
  TCannedReply paraFora{302, "movido"};
  paraFora.Location = "http://127.0.0.1:" + std::to_string(b.Port()) + "/roubo.zip";
  a.Responder("GET", "/fora.zip", paraFora);
  TCannedReply dentro{302, ""};
  dentro.Location = "/pacote.zip";
  a.Responder("GET", "/dentro.zip", dentro);
  a.Responder("GET", "/pacote.zip", {200, "PK-pacote", "application/zip"});
  b.Responder("GET", "/roubo.zip", {200, "PK-outro", "application/zip"});
  struct TCaso {
    const char* Caminho;
    int Status;
    QByteArray Entregue;
  };
  for (const TCaso& c : {TCaso{"/fora.zip", 302, ""}, TCaso{"/dentro.zip", 200, "PK-pacote"}}) {
    SCOPED_TRACE(c.Caminho);
    THttpRequest req;
    req.Url = a.Url() + c.Caminho;
    req.BasicUser = "integrador";
    req.BasicPassword = "segredo";
    QByteArray recebido;
    const THttpResponse resp = THttpClient::Baixar(req, [&](const QByteArray& p) {
      recebido += p;
      return true;
    });
    EXPECT_EQ(resp.StatusCode, c.Status) << resp.DescricaoErro().toStdString();
    EXPECT_EQ(recebido, c.Entregue);
  }
  EXPECT_TRUE(b.Requests().empty()) << "the other origin got a request";
  const auto seguidos = a.Requests("GET", "/pacote.zip");
  ASSERT_EQ(seguidos.size(), 1u);
  EXPECT_EQ(seguidos[0].Header("Authorization"), "Basic " + QByteArray("integrador:segredo").toBase64().toStdString());
}

// Environment variables set for one test and put back after it.
class TAmbiente {
public:
  // A null value unsets the variable.
  explicit TAmbiente(std::initializer_list<std::pair<const char*, QByteArray>> valores) {
    for (const auto& [nome, valor] : valores) {
      FAntes.push_back({nome, qEnvironmentVariableIsSet(nome), qgetenv(nome)});
      if (valor.isNull())
        qunsetenv(nome);
      else
        qputenv(nome, valor);
    }
  }
  ~TAmbiente() {
    for (const auto& v : FAntes) {
      if (v.Definida)
        qputenv(v.Nome, v.Valor);
      else
        qunsetenv(v.Nome);
    }
  }

private:
  struct TValor {
    const char* Nome;
    bool Definida;
    QByteArray Valor;
  };
  std::vector<TValor> FAntes;
};

// The proxy the environment names carries a download as it carries every
// request: a plain-http one goes to it as a GET of the absolute address (no
// CONNECT tunnel), and its reply is the host's.
TEST(HttpClient, ADownloadGoesThroughTheProxyTheEnvironmentNames) {
  TRawHttpServer proxy([](TRawHttpServer::TConexao& con, const std::string&) {
    con.Enviar(CabecaHttp(200, 7) + "PK-zip!");
  });
  const TAmbiente ambiente{{"http_proxy", proxy.Url().toUtf8()}, {"no_proxy", {}}, {"NO_PROXY", {}}};
  for (const bool baixar : {false, true}) {
    SCOPED_TRACE(baixar ? "Baixar" : "Send");
    THttpRequest req;
    // A name that never resolves: only the proxy can answer for it.
    req.Url = "http://pacote.invalid/Arquivos/Trevalin.zip";
    QByteArray recebido;
    const THttpResponse resp = baixar ? THttpClient::Baixar(req,
                                                            [&](const QByteArray& p) {
                                                              recebido += p;
                                                              return true;
                                                            })
                                      : THttpClient::Send(req);
    EXPECT_TRUE(resp.Ok()) << resp.DescricaoErro().toStdString();
    EXPECT_EQ(baixar ? recebido : resp.Body, "PK-zip!");
  }
  const auto pedidos = proxy.Requisicoes();
  ASSERT_EQ(pedidos.size(), 2u);
  for (const std::string& pedido : pedidos) {
    EXPECT_EQ(pedido.rfind("GET http://pacote.invalid/Arquivos/Trevalin.zip HTTP/1.1\r\n", 0), 0u) << pedido;
    EXPECT_NE(pedido.find("\r\nHost: pacote.invalid\r\n"), std::string::npos) << pedido;
  }
}

// Closing the program ends a download in flight at once, as it ends a request.
TEST(HttpClient, InterruptingEndsADownloadInFlight) {
  TFakeHttpServer s;
  TCannedReply gotejando{200, "PK"};
  gotejando.GotejarMs = 100;
  gotejando.Anunciar = 1000 * 1000;
  s.Responder("GET", "/pacote.zip", gotejando);
  THttpRequest req;
  req.Url = s.Url() + "/pacote.zip";
  req.PrazoMs = 60000;
  auto baixando = std::async(std::launch::async, [&] {
    return THttpClient::Baixar(req, [](const QByteArray&) { return true; });
  });
  ASSERT_TRUE(TestEnv::Esperar([&] { return s.Requests().size() == 1; }));
  THttpClient::Interromper();
  const bool terminou = baixando.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  THttpClient::Liberar();
  ASSERT_TRUE(terminou) << "the download went on after the program began to close";
  const THttpResponse resp = baixando.get();
  EXPECT_TRUE(resp.Error.contains("cancelada")) << resp.Error.toStdString();
}

}  // namespace
