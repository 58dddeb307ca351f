// Ciphers, the order JSON file, JSON formatting, the key/value lists and the
// HTTP client without a database.
#include "core/infra/Background.h"
#include "support/RelogioTeste.h"
#include "core/infra/Clock.h"
#include "core/infra/Crypto.h"
#include "core/infra/Errors.h"
#include "core/infra/HttpClient.h"
#include "core/infra/KeyValueList.h"
#include "core/infra/Log.h"
#include "support/FakeHttpServer.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QThread>
#include <gtest/gtest.h>
#include <algorithm>

// Every seed the encoder may start from, for texts that include the ones the
// stored format reads back alike (a NUL; a 255 right after a byte that
// ciphered to 255): each one deciphers to itself.
TEST(Criptografar, EveryLatin1TextDeciphersToItselfFromAnySeed) {
  // Codes 1 to 255, each once; the NUL is left to the single-NUL cases below, since two NULs in a
  // row are refused.
  QString todos;
  for (int ch = 1; ch <= 255; ++ch) todos += QChar(ch);
  const struct {
    const char* nome;
    QString texto;
    QString chave;
  } casos[] = {
      {"one letter", "a", "Ab3$zY9!qW2@"},
      {"password", "senha123", "Ab3$zY9!qW2@"},
      {"accents and a 255", QString::fromUtf8("çãõ ÿ~ 0123456789abcdefghijklmnopqrstuvwxyz"), "Ab3$zY9!qW2@"},
      {"255 between letters", QString("x") + QChar(255) + QChar(1), "Ab3$zY9!qW2@"},
      {"255 alone", QString(QChar(255)), "A"},
      {"255 repeated", QString(12, QChar(255)), "Ab3$zY9!qW2@"},
      {"every Latin-1 character", todos, "Ab3$zY9!qW2@"},
      {"every Latin-1 character, key of 255s", todos, QString(12, QChar(255))},
      {"one NUL", QString(QChar(0)), "A"},
      {"a NUL after text", QString("ab") + QChar(0), "Ab3$zY9!qW2@"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // Every seed is forced through the fourth argument, so each possible start of the chain is
    // checked, including seeds that must give way to the next one.
    for (int semente = 0; semente < 256; ++semente) {
      const QString cifrado = CriptografarComChave("C", c.texto, c.chave, semente);
      // Deciphering takes no seed: it is read back from the first two hex digits of the cipher
      // text, as in "101A" for seed 0x10.
      ASSERT_EQ(CriptografarComChave("D", cifrado, c.chave), c.texto) << "seed " << semente;
      // Two hex digits of seed plus two per character: "A" gives 4 characters, 2 + 2 * 1.
      ASSERT_EQ(cifrado.size(), 2 + 2 * c.texto.size());
      // The hex digits are written in upper case only.
      ASSERT_EQ(cifrado, cifrado.toUpper());
    }
    // Leaving out the seed lets the function draw one itself; 32 rounds sample those draws.
    for (int i = 0; i < 32; ++i)  // the seed drawn at random, as the program does
      ASSERT_EQ(CriptografarComChave("D", CriptografarComChave("C", c.texto, c.chave), c.chave), c.texto);
  }
}

// Seeds that would lose a character are passed over for the next one that
// keeps it; a seed that keeps the text is used as given.
TEST(Criptografar, ASeedThatWouldLoseACharacterGivesWayToTheNext) {
  const struct {
    QString texto;
    int semente;
    QString esperado;
  } casos[] = {
      // 255 after the seed 255: 0xFF+0xFF mod 255 = 0 reads back as a NUL.
      {QString(QChar(255)), 0xFF, "0041"},
      // A NUL reads back only after a byte 255: only the seed 255 keeps it.
      {QString(QChar(0)), 0x10, "FF41"},
      {QString(QChar(0)), 0x00, "FF41"},
      {"A", 0x10, "1010"},  // (0x10 + 65) % 255 ^ 65
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.semente);
    // With key "A" (65), the last case traces to (16 + 65) % 255 = 81 = 0x51, and 0x51 ^ 0x41 =
    // 0x10, so "1010". The first case wraps from seed 0xFF to 0x00: (0 + 255) % 255 = 0, 0 ^ 65 =
    // 0x41, so "0041". With seed 0xFF, a NUL gives (255 + 0) % 255 = 0 ^ 65, so "FF41".
    EXPECT_EQ(CriptografarComChave("C", c.texto, "A", c.semente), c.esperado);
  }
}

// What the format cannot carry is refused with the reason, never stored as
// something else.
TEST(Criptografar, RefusesATextTheFormatCannotCarry) {
  const struct {
    const char* nome;
    QString texto;
    const char* motivo;
  } casos[] = {
      {"euro sign", QString::fromUtf8("senha€1"), "€"},
      {"beyond Latin-1", QString::fromUtf8("日本"), "日"},
      {"two NULs in a row", QString(2, QChar(0)), "nulos"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nome);
    // The test passes only if a TError is thrown whose message names the offending character or,
    // for the NULs, the word "nulos"; any other exception type escapes and fails the test.
    try {
      CriptografarComChave("C", c.texto, "Ab3$zY9!qW2@");
      ADD_FAILURE() << "ciphered a text it cannot give back";
    } catch (const TError& e) {
      EXPECT_TRUE(e.Message().contains(QString::fromUtf8(c.motivo))) << e.Message().toStdString();
    }
  }
}

TEST(Criptografar, KnownValuesAndModes) {
  // seed 0x10, 'A'(65), key 'K'(75): (16+65)%255=81 ^ 75 = 26 -> "1A"
  EXPECT_EQ(CriptografarComChave("C", "A", "K", 0x10), "101A");
  EXPECT_EQ(CriptografarComChave("D", "101A", "K"), "A");
  // An empty text gives an empty result with no seed digits, so the 2 + 2n size rule holds only
  // for texts of at least one character.
  EXPECT_EQ(CriptografarComChave("C", "", "K"), "");
  // An unknown mode gives an empty string instead of throwing.
  EXPECT_EQ(CriptografarComChave("X", "abc", "K"), "");
  // "ZZ" is not hex, so deciphering throws instead of returning partial text.
  EXPECT_THROW(CriptografarComChave("D", "10ZZ", "K"), TError);
  EXPECT_NE(CriptografarComChave("C", "abc", "K", 1), CriptografarComChave("C", "abc", "K", 2));
}

TEST(CriptografarAES, RoundTripWithRandomIvAndRefusesBadInput) {
  const QString key = "0123456789ABCDEF0123456789ABCDEF";
  const QString text = "token-do-servico ção";
  const QString a = CriptografarAESComChave("C", text, key);
  const QString b = CriptografarAESComChave("C", text, key);
  // Two encryptions of the same text and key differ, yet both decrypt to it.
  EXPECT_NE(a, b) << "each encryption draws a new IV";
  EXPECT_EQ(CriptografarAESComChave("D", a, key), text);
  EXPECT_EQ(CriptografarAESComChave("D", b, key), text);
  EXPECT_EQ(CriptografarAESComChave("D", "", key), "");
  // Text that decodes but is not a cipher made with this key throws TError, as does a key of the
  // wrong length.
  EXPECT_THROW(CriptografarAESComChave("D", "bm90IGNpcGhlcg==", key), TError);
  EXPECT_THROW(CriptografarAESComChave("D", a, "short"), TError);
}

TEST(FormatarJSON, IndentsJsonAndKeepsNumbersAndOtherText) {
  EXPECT_EQ(FormatarJSON(""), "");
  EXPECT_EQ(FormatarJSON("<html>502</html>"), "<html>502</html>");
  // 1.10 keeps its trailing zero, and the comma and braces inside the string value are not taken
  // as structure.
  EXPECT_EQ(FormatarJSON(R"({"a":1.10,"b":[],"c":{"d":"x, {y}"}})"),
            "{\n    \"a\": 1.10,\n    \"b\": [],\n    \"c\": {\n        \"d\": \"x, {y}\"\n    }\n}");
}

// A reply nested a thousand deep with 50,000 commas (valid JSON, under Qt's
// nesting limit) costs a few times its own size, never level x 4 spaces after
// every comma; a reply nested less keeps its indentation, up to a depth.
TEST(FormatarJSON, LinearInTheReplyWhateverItsDepth) {
  // 999 + 100,000 + 1 + 999 = 101,999 characters, all on one line.
  const QString profundo = QString(999, '[') + QString("1,").repeated(50000) + "1" + QString(999, ']');
  const QString formatado = FormatarJSON(profundo);
  // The bound here is 4 * 101,999 + 4096 = 412,092 characters.
  EXPECT_LE(formatado.size(), 4 * profundo.size() + 4096);
  // The parsed documents are compared, so only the whitespace may differ.
  EXPECT_EQ(QJsonDocument::fromJson(formatado.toUtf8()), QJsonDocument::fromJson(profundo.toUtf8()));

  const QString medio = QString(40, '[') + "1,2" + QString(40, ']');
  const QString indentado = FormatarJSON(medio);
  EXPECT_EQ(QJsonDocument::fromJson(indentado.toUtf8()), QJsonDocument::fromJson(medio.toUtf8()));
  // One level down is indented by four spaces.
  EXPECT_TRUE(indentado.contains("\n    [")) << "still indented";
  int maior = 0;
  for (const QString& linha : indentado.split('\n')) {
    int brancos = 0;
    while (brancos < linha.size() && linha[brancos] == ' ') ++brancos;
    maior = std::max(maior, brancos);
  }
  // 40 levels deep, yet no line is indented past 16 levels of four spaces.
  EXPECT_LE(maior, 16 * 4);
}

TEST(GravarJsonArquivo, MonthFolderReplacementAndHostileCodes) {
  TWorkDir work;
  // The test clock picks the folder: month then year, so 032024.
  TRelogioTeste::Definir(QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
  const QString first = GravarJsonArquivo("{\"v\":1}", "123", "IF");
  GravarJsonArquivo("{\"v\":2}", "123", "IF");
  EXPECT_EQ(first, QDir(work.Path()).filePath("JsonLog/032024/(IF)123.txt"));
  QFile f(first);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  // The second write replaced the first, and the text ends with CR LF; that is the 2 bytes the
  // database test takes off a file's size.
  EXPECT_EQ(f.readAll(), QByteArray("{\"v\":2}\r\n"));

  // A new month writes to a new folder, 042024, while the March file stays where it was.
  TRelogioTeste::Definir(QDateTime(QDate(2024, 4, 1), QTime(10, 0)));
  EXPECT_TRUE(QFile::exists(GravarJsonArquivo("{}", "123", "IF")));
  EXPECT_TRUE(QFile::exists(work.File("JsonLog/042024/(IF)123.txt")));

  // Path separators, "..", a colon, wildcards and a line break in the code all end up in a file
  // directly inside the month folder.
  for (const QString& hostile : {QString("../../etc/passwd"), QString("..\\..\\x"), QString("a/b:c*?\n")}) {
    const QString path = GravarJsonArquivo("{}", hostile, "IF");
    EXPECT_TRUE(QFileInfo(path).absolutePath() == QDir(work.File("JsonLog/042024")).absolutePath())
        << path.toStdString();
  }
}

TEST(KeyValueList, CaseInsensitiveAndEmptyValueRemoves) {
  TKeyValueList l;
  // Keys match without regard to case, so "dd.Token" replaces "DD.TOKEN" instead of adding a
  // second key.
  l.SetValue("DD.TOKEN", "abc");
  EXPECT_EQ(l.Value("dd.token"), "abc");
  l.SetValue("dd.Token", "def");
  EXPECT_EQ(l.Count(), 1);
  EXPECT_EQ(l.Value("DD.TOKEN"), "def");
  // Setting an empty value removes the key.
  l.SetValue("DD.TOKEN", "");
  EXPECT_FALSE(l.Contains("DD.TOKEN"));
  EXPECT_TRUE(l.SetIfAbsent("x", "1"));
  // SetIfAbsent returns false when the key is already there in any case, and leaves its value
  // alone.
  EXPECT_FALSE(l.SetIfAbsent("X", "2"));
  EXPECT_EQ(l.Value("x"), "1");
}

TEST(KeyValueList, ConcurrentWritersLoseNothing) {
  TKeyValueList l;
  std::vector<std::unique_ptr<QThread>> threads;
  for (int t = 0; t < 8; ++t) {
    // Each thread writes 200 keys under its own prefix, so all 8 * 200 = 1,600 keys differ. A
    // write lost to another thread shows as a smaller count.
    threads.emplace_back(QThread::create([&l, t] {
      for (int i = 0; i < 200; ++i) l.SetValue(QString("k%1.%2").arg(t).arg(i), "v");
    }));
    threads.back()->start();
  }
  for (auto& t : threads) t->wait();
  EXPECT_EQ(l.Count(), 8 * 200);
}

TEST(HttpClient, SendsHeadersBodyAndReadsTheReply) {
  TFakeHttpServer server;
  server.Responder("POST", "/a b/x", {201, R"({"ok":true})"});
  THttpRequest req;
  req.Method = "POST";
  // MontarUrl joins the segments to the server's base. The segment with a space is still matched
  // by the fake server under "/a b/x".
  req.Url = MontarUrl(server.Url(), {"a b", "x"});
  req.ContentType = "application/json";
  req.Body = R"({"k":"v"})";
  // Header returns the request, so calls chain. A header with an empty value is still sent, with
  // that empty value.
  req.Header("Authorization", "Bearer t").Header("X-Empty", "");
  const THttpResponse resp = THttpClient::Send(req);
  EXPECT_EQ(resp.StatusCode, 201);
  EXPECT_EQ(resp.Text(), R"({"ok":true})");
  const auto got = server.Requests("POST", "/a b/x");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Body, R"({"k":"v"})");
  EXPECT_EQ(got[0].Header("Authorization"), "Bearer t");
  EXPECT_EQ(got[0].Header("X-Empty"), "");
}

TEST(HttpClient, TimeOutRefusedAndHeaderInjection) {
  TFakeHttpServer server;
  // The fourth field delays the reply by 1,500 ms, well past the 300 ms time-out set below.
  server.Responder("GET", "/slow", {200, "{}", "application/json", 1500});
  THttpRequest slow;
  slow.Url = server.Url() + "/slow";
  slow.TimeoutMs = 300;
  const THttpResponse r = THttpClient::Send(slow);
  // A time-out comes back as status 0 with an error text, not as an exception.
  EXPECT_EQ(r.StatusCode, 0);
  EXPECT_FALSE(r.Error.isEmpty());

  THttpRequest refused;
  // Nothing listens on loopback port 1, so the connection is refused, again as status 0.
  refused.Url = "http://127.0.0.1:1/x";
  EXPECT_EQ(THttpClient::Send(refused).StatusCode, 0);

  THttpRequest evil;
  evil.Url = server.Url() + "/x";
  // A CR LF inside a header value throws THttpError, while network failures come back as status 0.
  evil.Header("x-polling-merchants", "a\r\nX-Injected: 1");
  EXPECT_THROW(THttpClient::Send(evil), THttpError);
  THttpRequest none;
  // A request with no URL throws as well.
  EXPECT_THROW(THttpClient::Send(none), THttpError);
}

TEST(Secrets, MaskedAndStrippedFromUrls) {
  EXPECT_EQ(MascararSegredo(""), "");
  // A short secret becomes four stars, giving no hint of its length. A longer one keeps only its
  // last four characters.
  EXPECT_EQ(MascararSegredo("abc"), "****");
  EXPECT_EQ(MascararSegredo("eyJhbGciOiJIUzI1NiJ9.abcd"), "****abcd");
  // The user info and the senha and token parameters are taken out; other parameters stay.
  const QString u = UrlSemCredenciais("https://user:pw@host/p?pedido=1&senha=x&token=y");
  EXPECT_FALSE(u.contains("pw"));
  EXPECT_FALSE(u.contains("senha=x"));
  EXPECT_FALSE(u.contains("token=y"));
  EXPECT_TRUE(u.contains("pedido=1"));
}

TEST(Background, AnExceptionOnTheReceiversThreadIsLoggedNotPassedOn) {
  // A work folder is needed because the caught failure is written to the log.
  TWorkDir work;  // where the failure is logged
  QObject receiver;
  bool after = false;
  // The thrown TError is caught and logged inside NaThreadDe, so nothing reaches the caller.
  EXPECT_NO_THROW(TBackground::NaThreadDe(&receiver, [] { throw TError("falhou"); }));
  // The receiver lives on this thread, and after is true once the call returns, so the function
  // ran before NaThreadDe returned. The earlier failure did not stop later calls.
  TBackground::NaThreadDe(&receiver, [&] { after = true; });
  EXPECT_TRUE(after);
}
