#include "core/infra/Clock.h"
#include "support/RelogioTeste.h"
#include "core/infra/EsperaFalhas.h"

#include <gtest/gtest.h>

namespace {

class EsperaFalhas : public testing::Test {
protected:
  void SetUp() override { TRelogioTeste::Definir(T0); }
  void TearDown() override { TRelogioTeste::Definir({}); }
  const QDateTime T0{QDate(2024, 3, 6), QTime(12, 0, 0)};
};

TEST_F(EsperaFalhas, DoublesFromThirtySecondsUpToTenMinutesAndForgetsOnSuccess) {
  TEsperaFalhas espera;
  QDateTime agora = T0;
  const int esperados[] = {30, 60, 120, 240, 480, 600, 600};
  for (const int seg : esperados) {
    espera.Falhou("p1");
    EXPECT_FALSE(espera.Liberado("p1"));
    TRelogioTeste::Adiantar(seg - 1);
    EXPECT_FALSE(espera.Liberado("p1")) << seg;
    agora = agora.addSecs(seg);
    TRelogioTeste::Adiantar(1);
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
  TRelogioTeste::Adiantar(20);
  espera.Falhou("recente");             // due at T0+50
  TRelogioTeste::Adiantar(20);
  EXPECT_EQ(espera.Ordem({"velho", "a", "recente", "b"}), (QStringList{"a", "b", "velho"}));
  TRelogioTeste::Adiantar(20);
  EXPECT_EQ(espera.Ordem({"recente", "velho", "a"}), (QStringList{"a", "recente", "velho"}));
}

// The PC clock set back or forward right after a failure: the wait is the
// same 30 s of time that passes, neither an hour longer nor over at once.
TEST_F(EsperaFalhas, AClockSetBackOrForwardChangesNoWait) {
  const struct {
    const char* Nome;
    qint64 AjusteSeg;
  } casos[] = {{"uma hora atras", -3600}, {"um dia atras", -86400}, {"uma hora adiante", 3600},
               {"um minuto adiante", 60}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.Nome);
    TEsperaFalhas espera;
    espera.Falhou("p1");
    espera.Falhou("p2");
    TRelogioTeste::Definir(TClock::Now().addSecs(c.AjusteSeg));
    EXPECT_FALSE(espera.Liberado("p1"));
    EXPECT_EQ(espera.Ordem({"p1", "novo", "p2"}), QStringList{"novo"});
    TRelogioTeste::Adiantar(TEsperaFalhas::kBaseSeg - 1);
    EXPECT_FALSE(espera.Liberado("p1"));
    TRelogioTeste::Adiantar(1);
    EXPECT_TRUE(espera.Liberado("p1"));
    EXPECT_EQ(espera.Ordem({"p1", "novo", "p2"}), (QStringList{"novo", "p1", "p2"}));
  }
}

// The monotonic reading moves with Adiantar and never with a wall time set.
TEST_F(EsperaFalhas, TheMonotonicClockMovesOnlyWithTheTimeThatPasses) {
  const TInstante antes = TClock::Monotonico();
  TRelogioTeste::Definir(T0.addSecs(-7200));
  TRelogioTeste::Definir(T0.addSecs(7200));
  EXPECT_EQ(antes.msecsTo(TClock::Monotonico()), 0);
  TRelogioTeste::Adiantar(45);
  EXPECT_EQ(antes.msecsTo(TClock::Monotonico()), 45000);
  EXPECT_EQ(TClock::Now(), T0.addSecs(7245));
}

// With a spread, things that failed together come back spread over the last
// fifth of their wait, never after it: a backlog does not return as one wave.
TEST_F(EsperaFalhas, ASpreadEndsEachWaitAtRandomWithinItsLastFifth) {
  TEsperaFalhas espera;
  espera.DefinirEspalhamento(0.2);
  QStringList chaves;
  for (int i = 0; i < 200; ++i) chaves << "p" + QString::number(i);
  for (const QString& c : chaves) espera.Falhou(c);
  TRelogioTeste::Adiantar(23);
  EXPECT_TRUE(espera.Ordem(chaves).isEmpty()) << "none before 24 s";
  TRelogioTeste::Adiantar(4);
  const qsizetype ate27 = espera.Ordem(chaves).size();
  EXPECT_GT(ate27, 0) << "some come back before the full 30 s";
  EXPECT_LT(ate27, chaves.size()) << "not all at once";
  TRelogioTeste::Adiantar(3);
  EXPECT_EQ(espera.Ordem(chaves).size(), chaves.size()) << "all within the full 30 s";

  // A try that began 20 s ago and failed now is due 30 s after its start,
  // spread the same way.
  const TInstante inicio = TClock::Monotonico();
  TRelogioTeste::Adiantar(20);
  espera.FalhouDesde("janela", inicio, 30);
  EXPECT_FALSE(espera.Liberado("janela"));
  TRelogioTeste::Adiantar(10);
  EXPECT_TRUE(espera.Liberado("janela"));
  EXPECT_EQ(espera.Falhas("janela"), 0) << "not counted towards the doubling";
}

}  // namespace
