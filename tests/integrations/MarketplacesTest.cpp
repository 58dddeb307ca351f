// The registry as the program builds it: each code's marketplace declares
// the words and rules the recording fakes and the registry answer with, and
// hands out only the features it has.
#include "core/app/Capabilities.h"
#include "integrations/Marketplaces.h"
#include "integrations/aiqfome/Aiqfome.h"
#include "integrations/anotaai/AnotaAi.h"
#include "integrations/deliverydireto/DeliveryDireto.h"
#include "integrations/stages/Etapas.h"
#include "integrations/deliverymuch/DeliveryMuch.h"
#include "integrations/ifood/Ifood.h"
#include "integrations/meupedido/MeuPedido.h"
#include "integrations/opendelivery/OpenDelivery.h"
#include "integrations/pedidos10/Pedidos10.h"
#include "MarketplaceFixture.h"

namespace {

class Marketplaces : public TMarketplaceTest {
protected:
  void SetUp() override {
    TMarketplaceTest::SetUp();
    if (SemBanco()) return;
    CriarEstado();
    RegistrarMarketplaces(Registro, *Contexto);
  }
  void TearDown() override {
    Registro = TPlatformRegistry();
    TMarketplaceTest::TearDown();
  }
  TPlatformRegistry Registro;
};

QStringList Textos(const std::vector<TOpcaoCancelamento>& motivos) {
  QStringList t;
  for (const TOpcaoCancelamento& m : motivos) t << m.Texto + "=" + m.Codigo;
  return t;
}

TEST_F(Marketplaces, EveryCodeDeclaresTheWordsTheFakesSpeak) {
  for (const QString codigo : {"IF", "DM", "DD", "AA", "MP", "AD", "AF", "VS", "DI", "MC", "AM", "RP"}) {
    SCOPED_TRACE(codigo.toStdString());
    // What the marketplace object answers for itself, against the table the
    // registry and the fakes answer from.
    ASSERT_NE(Registro.Buscar(codigo), nullptr);
    const TAcoesPlataforma real = Registro.Buscar(codigo)->Acoes(codigo);
    const TAcoesPlataforma fake = AcoesDaPlataforma(codigo);
    EXPECT_EQ(Registro.Acoes(codigo).Nome, fake.Nome);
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
    EXPECT_EQ(real.NumeroPedidoCurto, fake.NumeroPedidoCurto);
    EXPECT_EQ(real.ValoresItemPlataformaOcultos, fake.ValoresItemPlataformaOcultos);
    EXPECT_EQ(real.RotuloPedidoCompleto, fake.RotuloPedidoCompleto);
    // The monitor reads kept answers only as declared: a marketplace that
    // keeps them declares how, and only such a one.
    EXPECT_EQ(real.RetornoPassos.has_value(), fake.RetornoPassos.has_value());
    EXPECT_EQ(fake.RetornoPassos.has_value(), Registro.RetornosAcoes(codigo) != nullptr);
    const TCancelamentoPlataforma& r = real.Cancelamento;
    const TCancelamentoPlataforma& f = fake.Cancelamento;
    EXPECT_EQ(r.Regra, f.Regra);
    EXPECT_EQ(r.Modo, f.Modo);
    EXPECT_EQ(r.MotivoAoAbrir, f.MotivoAoAbrir);
    EXPECT_EQ(r.MotivoAposRazao, f.MotivoAposRazao);
    EXPECT_EQ(r.RazoesComMotivo, f.RazoesComMotivo);
    // A marketplace without reasons of its own lists the Open Delivery ones.
    EXPECT_EQ(f.Lista, r.Lista.isEmpty() ? "CANCELAMENTOOD" : r.Lista);
    EXPECT_EQ(Textos(f.Motivos), r.Lista.isEmpty() ? Textos(AcoesDaPlataforma("VS").Cancelamento.Motivos)
                                                   : Textos(r.Motivos));
    EXPECT_FALSE(f.Motivos.empty());
  }
  // The restaurant's own cancellation requests go out in the mode the window
  // sends them in, where the monitor sends any.
  EXPECT_EQ(AcoesDaPlataforma("MC").ModoCancelamentoRestaurante, AcoesDaPlataforma("MC").Cancelamento.Modo);
  // The order details' rules: Delivery Direto's short number, iFood's and
  // Delivery Direto's hidden platform-priced values.
  EXPECT_TRUE(AcoesDaPlataforma("DD").NumeroPedidoCurto);
  EXPECT_FALSE(AcoesDaPlataforma("IF").NumeroPedidoCurto);
  EXPECT_TRUE(AcoesDaPlataforma("IF").ValoresItemPlataformaOcultos);
  EXPECT_TRUE(AcoesDaPlataforma("DD").ValoresItemPlataformaOcultos);
  EXPECT_FALSE(AcoesDaPlataforma("DM").ValoresItemPlataformaOcultos);
  // The order list's label: Delivery Direto's order id, the short code elsewhere.
  EXPECT_TRUE(AcoesDaPlataforma("DD").RotuloPedidoCompleto);
  EXPECT_FALSE(AcoesDaPlataforma("IF").RotuloPedidoCompleto);
  // The status monitor's reading of the kept answers to transit and ready.
  const TRetornoPassos dd = AcoesDaPlataforma("DD").RetornoPassos.value_or(TRetornoPassos{});
  EXPECT_EQ(dd.Sucesso, "204");
  EXPECT_FALSE(dd.Qualquer2xx);
  EXPECT_EQ(dd.Recusa, "422");
  EXPECT_FALSE(dd.RecusaMarcaRecusado);
  EXPECT_EQ(dd.CodigoLog, "204");
  const TRetornoPassos af = AcoesDaPlataforma("AF").RetornoPassos.value_or(TRetornoPassos{});
  EXPECT_TRUE(af.Qualquer2xx);
  EXPECT_EQ(af.Recusa, "409");
  EXPECT_TRUE(af.RecusaMarcaRecusado);
  EXPECT_TRUE(af.CodigoLog.isEmpty());
  EXPECT_EQ(af.CanalMemo, MemoLogAF);
  // "UE" has no marketplace: the registry declares its cancellation window only.
  EXPECT_FALSE(Registro.Suporta("UE"));
  EXPECT_EQ(Registro.Acoes("UE").Cancelamento.Lista, "MOTIVOS");
  EXPECT_EQ(Registro.Acoes("UE").Cancelamento.Motivos.size(), 6u);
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

// The stage pipeline downloads a row at stage 1 only where its marketplace
// says so: Rappi's and Delivery Direto's rows carry their JSON from the
// listing; the codes without pipeline steps have none.
TEST_F(Marketplaces, StagedCodesDeclareWhetherStageOneIsDownloaded) {
  const TBuscaEtapas etapas = EtapasDoRegistro(Registro);
  const struct {
    const char* codigo;
    bool etapas, baixa;
  } casos[] = {{"VS", true, true},  {"DI", true, true},  {"MC", true, true},  {"AM", true, true},
               {"RP", true, false}, {"DD", true, false}, {"IF", false, false}, {"AF", false, false}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.codigo);
    IEtapasPlataforma* passos = etapas(c.codigo);
    ASSERT_EQ(passos != nullptr, c.etapas);
    if (passos) EXPECT_EQ(passos->BaixaNaEtapa1(c.codigo), c.baixa);
  }
}

// The windows host a marketplace's own controls by what it declares: each
// control comes from the one marketplace that has it, under its own names.
TEST_F(Marketplaces, EachOwnControlIsDeclaredByTheMarketplaceThatHasIt) {
  struct Caso {
    const char* codigo;
    bool painel, aviso, vinculo, tempos, teste, json, legado;
  };
  const Caso casos[] = {
      {"IF", false, true, true, false, false, false, false},
      {"DM", true, false, false, true, true, false, false},
      {"DD", false, false, false, false, false, false, true},
      {"MP", false, false, false, false, false, true, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.codigo);
    auto* controles = Registro.Capacidade<IControlesPlataforma>(c.codigo);
    ASSERT_NE(controles, nullptr);
    const TControlesPlataforma d = controles->Controles();
    EXPECT_EQ(d.PainelLoja, c.painel);
    EXPECT_EQ(d.AvisoLoja, c.aviso);
    EXPECT_EQ(d.VinculoLoja, c.vinculo);
    EXPECT_EQ(d.TemposEntrega, c.tempos);
    EXPECT_EQ(d.TesteLista, c.teste);
    EXPECT_EQ(d.BuscarJson, c.json);
    EXPECT_EQ(d.ServicoLegado, c.legado);
    // A panel and a callout are named, so the windows and tests find them.
    EXPECT_EQ(d.PainelLoja, !d.NomePainel.isEmpty() && !d.NomeChave.isEmpty() && !d.NomeStatus.isEmpty());
    EXPECT_EQ(d.AvisoLoja, !d.NomeAviso.isEmpty());
  }
  for (const char* codigo : {"AA", "MC", "AF", "P10", "AD", "XX"}) {
    SCOPED_TRACE(codigo);
    EXPECT_EQ(Registro.Capacidade<IControlesPlataforma>(codigo), nullptr);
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
