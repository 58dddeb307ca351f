// The registry as the program builds it: each code's marketplace declares
// the words the recording fakes speak, and hands out only the features it has.
#include "core/app/Capabilities.h"
#include "integrations/Marketplaces.h"
#include "integrations/deliverydireto/DeliveryDireto.h"
#include "MarketplaceFixture.h"

namespace {

class Marketplaces : public TMarketplaceTest {
protected:
  void SetUp() override {
    TMarketplaceTest::SetUp();
    if (IsSkipped()) return;
    CriarEstado();
    RegistrarMarketplaces(Registro, *Contexto);
  }
  void TearDown() override {
    Registro = TPlatformRegistry();
    TMarketplaceTest::TearDown();
  }
  TPlatformRegistry Registro;
};

TEST_F(Marketplaces, EveryCodeDeclaresTheWordsTheFakesSpeak) {
  for (const QString codigo : {"IF", "DM", "DD", "AA", "MP", "AD", "AF", "VS", "DI", "MC", "AM", "RP"}) {
    SCOPED_TRACE(codigo.toStdString());
    const TAcoesPlataforma real = Registro.Acoes(codigo);
    const TAcoesPlataforma fake = AcoesDaPlataforma(codigo);
    EXPECT_FALSE(real.Nome.isEmpty());
    EXPECT_FALSE(real.Confirmacao.isEmpty());
    EXPECT_FALSE(real.Transito.isEmpty());
    EXPECT_FALSE(real.Pronto.isEmpty());
    EXPECT_EQ(real.Nome, fake.Nome);
    EXPECT_EQ(real.AlertaAceiteRecusado, fake.AlertaAceiteRecusado);
    EXPECT_EQ(real.AntesDaConfirmacao, fake.AntesDaConfirmacao);
    EXPECT_EQ(real.Confirmacao, fake.Confirmacao);
    EXPECT_EQ(real.ReconhecerAposAceite, fake.ReconhecerAposAceite);
    EXPECT_EQ(real.EventoAceiteOperador, fake.EventoAceiteOperador);
    EXPECT_EQ(real.AceiteNaEtapaConfirmada, fake.AceiteNaEtapaConfirmada);
    EXPECT_EQ(real.Transito, fake.Transito);
    EXPECT_EQ(real.Pronto, fake.Pronto);
    EXPECT_EQ(real.Finalizado, fake.Finalizado);
    EXPECT_EQ(real.ReconhecerAposArquivo, fake.ReconhecerAposArquivo);
    EXPECT_EQ(real.ModoCancelamentoRestaurante, fake.ModoCancelamentoRestaurante);
  }
  // A code without a marketplace has no words and supports no action.
  EXPECT_TRUE(Registro.Acoes("UE").Nome.isEmpty());
  EXPECT_FALSE(Registro.EmTransito({"UE", "p1"}).Ok);
  EXPECT_FALSE(Registro.Aceitar({"UE", "p1"}, true).Confirmado);
}

TEST_F(Marketplaces, EachFeatureOnlyFromTheMarketplaceThatHasIt) {
  struct Caso {
    const char* codigo;
    bool ifood, dm, dd, mp, aa, comandas, incompleto, p10, json;
  };
  const Caso casos[] = {
      {"IF", true, false, false, false, false, false, false, false, true},
      {"DM", false, true, false, false, false, false, false, false, false},
      {"DD", false, false, true, false, false, false, false, false, true},
      {"MP", false, false, false, true, false, false, false, false, false},
      {"AA", false, false, false, false, true, false, false, false, false},
      {"MC", false, false, false, false, false, true, false, false, false},
      {"AF", false, false, false, false, false, false, true, false, false},
      {"P10", false, false, false, false, false, false, false, true, false},
      {"AD", false, false, false, false, false, false, false, false, false},
      {"XX", false, false, false, false, false, false, false, false, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.codigo);
    EXPECT_EQ(Registro.Capacidade<IVinculoIFood>(c.codigo) != nullptr, c.ifood);
    EXPECT_EQ(Registro.Capacidade<ILojaDeliveryMuch>(c.codigo) != nullptr, c.dm);
    EXPECT_EQ(Registro.Capacidade<IServicoLegadoDD>(c.codigo) != nullptr, c.dd);
    EXPECT_EQ(Registro.Capacidade<IJsonPedidoMP>(c.codigo) != nullptr, c.mp);
    EXPECT_EQ(Registro.Capacidade<IPedidoNovoAA>(c.codigo) != nullptr, c.aa);
    EXPECT_EQ(Registro.Capacidade<IPollingComandas>(c.codigo) != nullptr, c.comandas);
    EXPECT_EQ(Registro.Capacidade<IPedidoIncompleto>(c.codigo) != nullptr, c.incompleto);
    EXPECT_EQ(Registro.Capacidade<IPedidos10>(c.codigo) != nullptr, c.p10);
    EXPECT_EQ(Registro.Capacidade<IConsultaJsonPedido>(c.codigo) != nullptr, c.json);
  }
}

TEST_F(Marketplaces, TheActionAnswersComeFromTheMarketplacesThatKeepThem) {
  for (const QString codigo : {"IF", "DM", "DD", "AA", "MP", "AD", "AF", "VS", "DI", "MC", "AM", "RP", "XX"}) {
    SCOPED_TRACE(codigo.toStdString());
    TRetornosAcoes* retornos = Registro.RetornosAcoes(codigo);
    ASSERT_EQ(retornos != nullptr, codigo == "DD" || codigo == "AF");
    if (!retornos) continue;
    EXPECT_EQ(retornos->Nome("IN_TRANSIT", "p1"), codigo.toLower() + ".retorno.acoes.in_transit.p1");
    // The marketplace's own store: what its action records is what the
    // status monitor reads.
    EXPECT_EQ(retornos, Registro.Buscar(codigo)->RetornosAcoes(codigo));
  }
  auto* dd = dynamic_cast<TDeliveryDireto*>(Registro.Buscar("DD"));
  ASSERT_NE(dd, nullptr);
  EXPECT_EQ(Registro.RetornosAcoes("DD"), &dd->EstadoDD().Retornos);
  EXPECT_NE(Registro.RetornosAcoes("DD"), Registro.RetornosAcoes("AF"));
}

}  // namespace
