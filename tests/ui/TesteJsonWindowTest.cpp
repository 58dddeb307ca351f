// The JSON test window offscreen: each choice to its import and marker, the
// stored JSON rows, deleting one order by its platform, and emptying the tables.
#include "core/infra/Connection.h"
#include "core/infra/IniFile.h"
#include "core/orders/OrderStore.h"
#include "core/models/TesteJson.h"
#include "integrations/Marketplaces.h"
#include "support/ArquivosRecusados.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "ui/TesteJson.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// Combo items map to a platform code and a marker. UBER EATS has no import, and an unknown or
// empty item gives none. Stored-row platform codes map separately and sometimes to another marker:
// DD rows give LEGADO where the item gives TESTE2, and VS rows give TESTE1 where the item gives
// TESTE2. The lower-case "if" gives none, so the match is case-sensitive.
TEST(TesteJsonEscolhas, EachChoiceLeadsToItsImportAndMarker) {
  const TEscolhasTesteJson escolhas(PlataformasDeclaradas(), &AcoesDaPlataforma);
  EXPECT_EQ(escolhas.Itens(), (QStringList{"IFOOD", "DELIVERY DIRETO", "ANOTA AI", "DELIVERY MUCH", "UBER EATS",
                                           "MEU PEDIDO", "AMO DELIVERY", "AIQFOME", "VORSEL DELIVERY", "MISTERCHEFF",
                                           "DELIVERY INBOX", "RAPPI"}));
  const std::pair<const char*, const char*> itens[] = {
      {"IFOOD", "IF/TESTE"},         {"DELIVERY DIRETO", "DD/TESTE2"}, {"ANOTA AI", "AA/TESTE"},
      {"DELIVERY MUCH", "DM/TESTE"}, {"UBER EATS", ""},                {"MEU PEDIDO", "MP/TESTE"},
      {"AMO DELIVERY", "AD/TESTE"},  {"AIQFOME", "AF/TESTE"},          {"VORSEL DELIVERY", "VS/TESTE2"},
      {"MISTERCHEFF", "MC/TESTE2"},  {"DELIVERY INBOX", "DI/TESTE2"},  {"RAPPI", "RP/TESTE"}};
  for (const auto& [item, esperado] : itens) {
    const auto imp = escolhas.ImportacaoDoItem(item);
    // An empty expected string stands for no import, since imp is tested as a boolean before it is
    // read.
    EXPECT_EQ(imp ? imp->Plataforma + "/" + imp->Marcador : QString(), esperado) << item;
  }
  EXPECT_FALSE(escolhas.ImportacaoDoItem("AMERICANAS DELIVERY"));
  EXPECT_FALSE(escolhas.ImportacaoDoItem(""));
  const std::pair<const char*, const char*> linhas[] = {
      {"IF", "IF/TESTE"}, {"DD", "DD/LEGADO"}, {"VS", "VS/TESTE1"}, {"DI", "DI/TESTE1"}, {"AD", ""},
      {"RP", ""},         {"AA", "AA/TESTE"},  {"DM", "DM/TESTE"},  {"MP", "MP/TESTE"},  {"AF", "AF/TESTE"},
      {"MC", "MC/TESTE1"}, {"AM", ""},         {"P10", ""},         {"UE", ""},          {"if", ""}};
  for (const auto& [plat, esperado] : linhas) {
    const auto imp = escolhas.ImportacaoDaLinha(plat);
    EXPECT_EQ(imp ? imp->Plataforma + "/" + imp->Marcador : QString(), esperado) << plat;
  }
}

class TesteJsonJanela : public TDatabaseTest {
protected:
  // Writes one order through TOrderWriter, with header status "P", one item and one payment, and
  // returns its CodMov.
  int Pedido(const QString& cod, const QString& plataforma) {
    auto conn = TestEnv::Conexao();
    TOrderWriter w(*conn);
    TOrderData d;
    d.Cabecalho = {{"STATUS", "P"}};
    d.Itens.push_back({{{"NOME", "Pizza"}}});
    d.Pagamentos.push_back({{"NOME", "Pix"}});
    return w.GravarPedido(cod, plataforma, d).CodMov;
  }
};

// With Setup.ini refused through TArquivosRecusados, saving the chosen platform must not throw,
// and lbResultado must name the file.
TEST_F(TesteJsonJanela, AChoiceSetupIniCannotKeepIsNamedOnTheWindow) {
  TArquivosRecusados recusa({}, {Work->File("Setup.ini")});
  TRecordingPlatforms plataformas;
  TfrmTesteJson frm(plataformas, FabricaConexoesPadrao());
  frm.show();
  ASSERT_TRUE(frm.AguardarCargas());
  frm.cbPlataforma->setCurrentText("ANOTA AI");
  EXPECT_NO_THROW(frm.cbPlataformaClosePopup());
  EXPECT_TRUE(frm.lbResultado->text().contains("Setup.ini")) << frm.lbResultado->text().toStdString();
}

// Stored JSON rows are listed newest first. Button1 with no platform chosen imports nothing. A
// choice is saved under GERAL/PLATAFORMATESTEJSON, and Button1 then imports MemoJSON with the
// item's marker. A double click loads a stored row into MemoJsonBanco, and Button2 imports it with
// the row's marker. The AD row has none, so only two imports happen, and AoMudarPedidos runs once
// per import.
TEST_F(TesteJsonJanela, ProcessAndImportSendTheTextWithTheMarkerOfTheChoice) {
  TestEnv::Sql("insert into ifoodpedidosjson (CODPEDIDO, DATAHORA, JSON, PLATAFORMA) values "
               "('o-1', NOW(), '{\"id\":\"o-1\"}', 'VS'), ('o-2', NOW(), '{\"id\":\"o-2\"}', 'AD')");
  TRecordingPlatforms plataformas;
  TfrmTesteJson frm(plataformas, FabricaConexoesPadrao());
  int mudou = 0;
  frm.AoMudarPedidos = [&] { ++mudou; };
  frm.show();
  ASSERT_TRUE(frm.AguardarCargas());
  EXPECT_EQ(frm.cbPlataforma->currentIndex(), -1);  // nothing remembered yet
  ASSERT_EQ(frm.Grid1->rowCount(), 2);
  EXPECT_EQ(frm.Grid1->item(0, 1)->text(), "o-2");  // newest first

  frm.Button1->click();  // no platform chosen: nothing
  frm.cbPlataforma->setCurrentText("ANOTA AI");
  frm.cbPlataformaClosePopup();
  EXPECT_EQ(LerIni("GERAL", "PLATAFORMATESTEJSON"), "ANOTA AI");
  frm.MemoJSON->setPlainText("{\"_id\":\"aa-1\"}");
  frm.Button1->click();
  // Imports run asynchronously. Esperar polls until Importando() turns false before the results
  // are read.
  ASSERT_TRUE(TestEnv::Esperar([&] { return !frm.Importando(); }));
  EXPECT_EQ(frm.JsonCarregado, "{\"_id\":\"aa-1\"}");

  frm.Grid1->selectRow(1);  // the VS row
  frm.Grid1CellDblClick();
  ASSERT_TRUE(frm.AguardarCargas());
  EXPECT_EQ(frm.MemoJsonBanco->toPlainText(), "{\"id\":\"o-1\"}");
  frm.Button2->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return !frm.Importando(); }));
  frm.Grid1->selectRow(0);  // AD: no import from a stored row
  frm.Button2->click();
  EXPECT_EQ(plataformas.Chamadas(), (QStringList{"ImportarJson(AA,TESTE,{\"_id\":\"aa-1\"})",
                                                 "ImportarJson(VS,TESTE1,{\"id\":\"o-1\"})"}));
  EXPECT_EQ(mudou, 2);
  EXPECT_EQ(frm.lbResultado->text(), "Pedido importado (VS).");
  frm.grab().save(TestEnv::PastaCapturas() + "/testejson.png");
}

// The platforms, with the items text each import was given.
class TPlataformasComItens : public TRecordingPlatforms {
public:
  // Records "platform:jsonItens" for every import before passing the call on. FTrava guards FItens
  // so Itens() returns a consistent copy.
  bool ImportarJson(const QString& plataforma, const QString& marcador, const QString& json,
                    const QString& jsonItens) override {
    {
      QMutexLocker l(&FTrava);
      FItens << plataforma + ":" + jsonItens;
    }
    return TRecordingPlatforms::ImportarJson(plataforma, marcador, json, jsonItens);
  }
  QStringList Itens() {
    QMutexLocker l(&FTrava);
    return FItens;
  }

private:
  QMutex FTrava;
  QStringList FItens;
};

// The order number box and the window's own import button are the ones the
// codes declare, and each feeds only its code's import.
TEST_F(TesteJsonJanela, TheControlsACodeDeclaresFeedOnlyItsImport) {
  TPlataformasComItens plataformas;
  TfrmTesteJson frm(plataformas, FabricaConexoesPadrao());
  frm.show();
  ASSERT_TRUE(frm.AguardarCargas());
  auto* numero = frm.findChild<QLineEdit*>("edNumPedidoDM");
  ASSERT_NE(numero, nullptr);
  QStringList rotulos;
  for (QLabel* l : frm.findChildren<QLabel*>()) rotulos << l->text();
  EXPECT_TRUE(rotulos.contains("Nº do Pedido Delivery Much:"));
  auto* proprio = frm.findChild<QPushButton*>("btCarregaJsonDD");
  ASSERT_NE(proprio, nullptr);
  EXPECT_TRUE(proprio->isHidden());
  EXPECT_EQ(proprio->text(), "Carrega JSON DD");

  numero->setText(" 4242 ");
  frm.MemoJSON->setPlainText("{}");
  frm.MemoJsonItens->setPlainText("[itens]");
  for (const char* item : {"DELIVERY MUCH", "ANOTA AI"}) {
    frm.cbPlataforma->setCurrentText(item);
    frm.Button1->click();
    ASSERT_TRUE(TestEnv::Esperar([&] { return !frm.Importando(); })) << item;
  }
  proprio->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return !frm.Importando(); }));
  EXPECT_EQ(plataformas.Chamadas(),
            (QStringList{"ImportarJson(DM,TESTE,{})", "ImportarJson(AA,TESTE,{})", "ImportarJson(DD,LEGADO,{})"}));
  EXPECT_EQ(plataformas.Itens(), (QStringList{"DM:4242", "AA:[itens]", "DD:[itens]"}));
}

// Deleting takes a live order out of the store: nothing is chosen for the
// operator, and the delete asks first naming the order and its marketplace
// ("Não" deletes nothing); the clean-up asks too.
TEST_F(TesteJsonJanela, DeleteAsksNamingTheOrderAndTakesOnlyTheRowsPlatform) {
  const int vs = Pedido("o-1", "VS");
  const int mc = Pedido("o-1", "MC");
  TestEnv::Sql("insert into ifoodpedidosjson (CODPEDIDO, DATAHORA, JSON, PLATAFORMA) values ('o-1', NOW(), '{}', 'VS')");
  TRecordingPlatforms plataformas;
  TfrmTesteJson frm(plataformas, FabricaConexoesPadrao());
  QStringList perguntas;
  bool sim = false;
  // Confirmar replaces the dialog: it logs each question and returns the current value of sim, so
  // the test chooses the answer.
  frm.Confirmar = [&](const QString& p) {
    perguntas << p;
    return sim;
  };
  frm.show();
  ASSERT_TRUE(frm.AguardarCargas());
  ASSERT_EQ(frm.Grid1->rowCount(), 1);
  EXPECT_TRUE(frm.Grid1->selectionModel()->selectedRows().isEmpty());  // the newest row is not chosen for the operator
  frm.btApagarPedidoSelecionado->click();
  EXPECT_TRUE(perguntas.isEmpty());
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "COD=:c", {{":c", vs}}), 1);

  frm.Grid1->selectRow(0);
  frm.btApagarPedidoSelecionado->click();  // answered "Não"
  ASSERT_TRUE(frm.AguardarCargas());
  ASSERT_EQ(perguntas.size(), 1);
  EXPECT_TRUE(perguntas[0].contains("o-1") && perguntas[0].contains("Vorsel Delivery")) << perguntas[0].toStdString();
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 2);

  sim = true;
  frm.btApagarPedidoSelecionado->click();
  ASSERT_TRUE(frm.AguardarCargas());
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "COD=:c", {{":c", vs}}), 0);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento", "CODMOV=:c", {{":c", vs}}), 0);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento", "COD=:c", {{":c", mc}}), 1);  // same id, other platform
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson"), 1);

  sim = false;
  frm.btLimparPlataformas->click();  // answered "Não"
  EXPECT_EQ(perguntas.size(), 3);
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 1);
  sim = true;
  frm.btLimparTabelasPlataformas->click();
  ASSERT_TRUE(frm.AguardarCargas());
  EXPECT_EQ(TestEnv::Contar("ifoodmovimento"), 0);
  EXPECT_EQ(TestEnv::Contar("ifooddetmovimento"), 0);
  EXPECT_EQ(TestEnv::Contar("ifoodpedidosjson"), 1);
  EXPECT_EQ(Pedido("novo", "IF"), 1);  // numbering starts again
}

}  // namespace
