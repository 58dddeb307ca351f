// How a word's answer is judged: only in the form the marketplace documents
// for it; a page in front of the marketplace, another status or no answer at
// all is not a success.
#include "core/app/Platforms.h"

#include <gtest/gtest.h>

// Each case builds one HTTP response and judges it against the same documented form, so a 200
// maintenance page fails while a 202 with an empty body passes.
TEST(RespostaPalavra, OnlyTheDocumentedAnswerCountsAsDone) {
  struct {
    const char* Nome;
    int Status;
    const char* Tipo;
    QByteArray Corpo;
    QString Erro;
    // Ok is success, Desconhecido marks a response whose outcome cannot be known (a broken or cut
    // transfer), and NaForma says the reply had the documented shape, even when its status is a
    // failure such as 500.
    bool Ok, Desconhecido, NaForma;
  } casos[] = {
      {"202 sem corpo", 202, "", "", "", true, false, true},
      {"202 com JSON", 202, "application/json", R"({"status":"ACCEPTED"})", "", true, false, true},
      {"200 com espacos", 200, "application/json", " \r\n", "", true, false, true},
      {"ja feito", 409, "application/json", R"({"message":"already"})", "", true, false, true},
      {"pagina de manutencao 200", 200, "text/html; charset=utf-8", "<html><body>manutencao</body></html>", "", false,
       false, false},
      {"pagina sem tipo", 200, "", "<!DOCTYPE html><html></html>", "", false, false, false},
      {"JSON servido como pagina", 202, "text/html", "{}", "", false, false, false},
      {"texto que nao e JSON", 202, "text/plain", "OK", "", false, false, false},
      {"status nao documentado", 204, "", "", "", false, false, false},
      {"erro do servidor", 500, "application/json", R"({"error":"x"})", "", false, false, true},
      {"conexao desfeita", 0, "", "", "Connection reset by peer", false, true, false},
      {"resposta cortada", 202, "application/json", R"({"sta)", "Transferência incompleta", false, true, false},
  };
  // The first list holds the success statuses; 409, in the second, also counts as done, as the "ja
  // feito" case shows.
  const TRespostaDocumentada forma{{200, 202}, {409}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Nome);
    THttpResponse resp;
    resp.StatusCode = c.Status;
    resp.Body = c.Corpo;
    resp.Error = c.Erro;
    // An empty Tipo adds no Content-Type header, so the body alone must pass: an HTML doctype with
    // status 200 still fails.
    if (*c.Tipo) resp.Headers.append(qMakePair(QByteArray("Content-Type"), QByteArray(c.Tipo)));
    const TResultadoAcao r = JulgarResposta(resp, forma);
    EXPECT_EQ(r.Ok, c.Ok);
    EXPECT_EQ(r.Desconhecido, c.Desconhecido);
    // The status is copied unchanged, 0 included for a reset connection.
    EXPECT_EQ(r.StatusCode, c.Status);
    EXPECT_EQ(RespostaNaForma(r), c.NaForma);
    if (!r.Ok) EXPECT_FALSE(r.Mensagem.isEmpty());
  }
}
