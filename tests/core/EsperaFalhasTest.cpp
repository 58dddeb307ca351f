#include "core/infra/Clock.h"
#include "core/infra/EsperaFalhas.h"

#include <gtest/gtest.h>

namespace {

class EsperaFalhas : public testing::Test {
protected:
  void SetUp() override { TClock::Definir(T0); }
  void TearDown() override { TClock::Definir({}); }
  const QDateTime T0{QDate(2024, 3, 6), QTime(12, 0, 0)};
};

TEST_F(EsperaFalhas, DoublesFromThirtySecondsUpToTenMinutesAndForgetsOnSuccess) {
  TEsperaFalhas espera;
  QDateTime agora = T0;
  const int esperados[] = {30, 60, 120, 240, 480, 600, 600};
  for (const int seg : esperados) {
    TClock::Definir(agora);
    espera.Falhou("p1");
    EXPECT_FALSE(espera.Liberado("p1"));
    TClock::Definir(agora.addSecs(seg - 1));
    EXPECT_FALSE(espera.Liberado("p1")) << seg;
    agora = agora.addSecs(seg);
    TClock::Definir(agora);
    EXPECT_TRUE(espera.Liberado("p1")) << seg;
  }
  EXPECT_EQ(espera.Falhas("p1"), 7);
  espera.Conseguiu("p1");
  EXPECT_EQ(espera.Falhas("p1"), 0);
  espera.Falhou("p1");
  EXPECT_EQ(espera.Proxima("p1"), agora.addSecs(30));
}

TEST_F(EsperaFalhas, AFailureThatIsNotItsOwnWaitsTheBaseTime) {
  TEsperaFalhas espera;
  espera.Falhou("p1");
  espera.Falhou("p1");
  espera.Falhou("p1", false);
  EXPECT_EQ(espera.Proxima("p1"), T0.addSecs(30));
  EXPECT_EQ(espera.Falhas("p1"), 2);
  TEsperaFalhas fixa(30, 30);
  for (int i = 0; i < 4; ++i) fixa.Falhou("x");
  EXPECT_EQ(fixa.Proxima("x"), T0.addSecs(30));
}

TEST_F(EsperaFalhas, OrderPutsTheOthersFirstThenTheDueRetriesAndLeavesOutTheWaiting) {
  TEsperaFalhas espera;
  espera.Falhou("velho");               // due at T0+30
  TClock::Definir(T0.addSecs(20));
  espera.Falhou("recente");             // due at T0+50
  TClock::Definir(T0.addSecs(40));
  EXPECT_EQ(espera.Ordem({"velho", "a", "recente", "b"}), (QStringList{"a", "b", "velho"}));
  TClock::Definir(T0.addSecs(60));
  EXPECT_EQ(espera.Ordem({"recente", "velho", "a"}), (QStringList{"a", "recente", "velho"}));
}

}  // namespace
