// The settings window offscreen: what it loads and saves, the whole-or-nothing
// save, settings used at once, and the iFood linking panel.
#include "core/models/Configuracoes.h"
#include "core/infra/IniFile.h"
#include "core/app/AppContext.h"
#include "core/app/State.h"
#include "integrations/anotaai/AnotaAi.h"
#include "integrations/deliverydireto/DeliveryDireto.h"
#include "integrations/ifood/Ifood.h"
#include "integrations/meupedido/MeuPedido.h"
#include "integrations/opendelivery/OpenDelivery.h"
#include "support/RecordingFakes.h"
#include "support/TestEnv.h"
#include "support/EstadoTeste.h"
#include "ui/Config.h"
#include "integrations/Plataformas.h"
#include "integrations/Marketplaces.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

// Fixture for the settings window. The base SetUp makes the working folder and empties the
// database first, so Work exists before the cipher key is written to it. With no server the test
// has already failed, and nothing else is built.
class ConfigJanela : public TDatabaseTest {
protected:
  void SetUp() override {
    TDatabaseTest::SetUp();
    if (SemBanco()) return;
    Work->Instalacao("CHAVES", "CRIPTOGRAFAR", "ChaveDeTeste");
    // Registers the five marketplace objects and declares the platforms' actions before the window
    // is made from the registry.
    registro.Registrar(TPlataforma::AnotaAi, aa);
    registro.Registrar(TPlataforma::IFood, ifood);
    registro.Registrar(TPlataforma::MeuPedido, mp);
    registro.Registrar(TPlataforma::DeliveryDireto, dd);
    registro.Registrar(TPlataforma::VorselDelivery, od);
    registro.Declarar(&AcoesDaPlataforma, PlataformasDeclaradas());
    frm = std::make_unique<TfrmConfig>(estado, registro, FabricaConexoesPadrao());
    // Records each question and answers with responder, so a test sets responder to false to
    // answer "No" to the save prompt.
    frm->Confirmar = [this](const QString& p) {
      perguntas << p;
      return responder;
    };
    frm->MostrarMensagem = [this](const QString& m) { mensagens << m; };
  }
  // Members are built in declaration order: estado, janela and registro exist before contexto, and
  // contexto exists before the marketplace objects that take it.
  TEstadoTeste estado;
  TRecordingMainWindow janela;
  TPlatformRegistry registro;
  TAppContext contexto{estado, janela, registro, FabricaConexoesPadrao(), ClienteHttpPadrao()};
  std::shared_ptr<TAnotaAi> aa = std::make_shared<TAnotaAi>(contexto);
  std::shared_ptr<TIfood> ifood = std::make_shared<TIfood>(contexto);
  std::shared_ptr<TMeuPedido> mp = std::make_shared<TMeuPedido>(contexto);
  std::shared_ptr<TDeliveryDireto> dd = std::make_shared<TDeliveryDireto>(contexto);
  std::shared_ptr<TOpenDelivery> od = std::make_shared<TOpenDelivery>(contexto);
  // Built in SetUp rather than here, so a run without a server never makes the window. Declared
  // after the marketplace objects, it is destroyed before them.
  std::unique_ptr<TfrmConfig> frm;
  QStringList perguntas, mensagens;
  bool responder = true;
};

TEST_F(ConfigJanela, SaveRoundTripsAndIsUsedAtOnce) {
  bool comandas = false;
  frm->AoMudarChecagemComandas = [&](bool v) { comandas = v; };
  frm->show();
  // Each show and each save runs until Ocupado() clears. Fields are set only after the load
  // finishes, and results are read only after the save finishes.
  ASSERT_TRUE(TestEnv::Esperar([&] { return !frm->Ocupado(); }));
  frm->Campo<QCheckBox>("cbHabilitarIF")->setChecked(true);
  frm->Campo<QCheckBox>("cbHabilitarChecagemComandasMC")->setChecked(true);
  // The quote here and in "se\"nha" below have to survive the trip through SQL and the ini files
  // unchanged.
  frm->Campo<QPlainTextEdit>("edIdLojaIF")->setPlainText("loja-'1");
  frm->spTempoEntrega->setValue(40);
  frm->spTempoBuscar->setValue(20);
  frm->Campo<QLineEdit>("edSenhaMP")->setText("se\"nha");
  frm->Campo<QLineEdit>("edIDLojaDD")->setText("dd-9");
  frm->Campo<QPlainTextEdit>("edIdLojaVS")->setPlainText("vs-1");
  frm->Campo<QPlainTextEdit>("MemoTokenAA")->setPlainText("tok-aa");
  frm->btSalvar->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return !frm->Ocupado(); }));
  // Exactly one prompt and one success message: a second save or prompt would show up here.
  EXPECT_EQ(perguntas, QStringList{"Salvar as configurações?"});
  EXPECT_EQ(mensagens, QStringList{"Configurações salvas com sucesso!"});
  EXPECT_TRUE(comandas);

  // Read back from the ini. The iFood box that was checked reads "S", and AiqFome, left untouched,
  // reads "N".
  EXPECT_EQ(LerIni("IFOOD", "HABILITARIF"), "S");
  EXPECT_EQ(LerIni("AIQFOME", "HABILITARAF"), "N");
  EXPECT_EQ(TestEnv::Valor("select TEMPODELIVERY from configplataformas where COD=1").toString(), "20");
  // The password is not stored in the column as typed, yet the settings object below and the
  // reloaded field give back the typed text.
  EXPECT_NE(TestEnv::Valor("select SENHAMP from configplataformas where COD=1").toString(), "se\"nha");
  EXPECT_EQ(TestEnv::Valor("select IDLOJA from configplataforma where PLATAFORMA='DD'").toString(), "dd-9");
  // Used without a restart.
  EXPECT_EQ(ifood->ConfigIF().Ler().IdLojaIF, "loja-'1");
  EXPECT_EQ(mp->ConfigMP().Ler().SenhaMP, "se\"nha");
  EXPECT_EQ(dd->ConfigDD().Ler().IDLojaDD, "dd-9");
  EXPECT_EQ(od->ConfigOD().Ler().IdLojaVS, "vs-1");
  EXPECT_EQ(aa->EstadoAA().Token.Texto(), "tok-aa");

  frm->hide();
  frm->show();  // every showing reloads
  ASSERT_TRUE(TestEnv::Esperar([&] { return !frm->Ocupado(); }));
  EXPECT_EQ(frm->spTempoEntrega->value(), 20);
  EXPECT_EQ(frm->spTempoBuscar->value(), 20);
  EXPECT_EQ(frm->Campo<QLineEdit>("edSenhaMP")->text(), "se\"nha");
  EXPECT_TRUE(frm->Campo<QCheckBox>("cbHabilitarIF")->isChecked());
  frm->grab().save(TestEnv::PastaCapturas() + "/trevalin-config.png");

  // "No" saves nothing.
  responder = false;
  frm->Campo<QCheckBox>("cbHabilitarIF")->setChecked(false);
  frm->btSalvar->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return !frm->Ocupado(); }));
  EXPECT_EQ(LerIni("IFOOD", "HABILITARIF"), "S");
}

// A page's rows as "label|control" (a row without a label: the control, or
// the one inside its left-aligned holder).
QStringList Linhas(QWidget* aba) {
  // Reads the first form layout found on the page; a page without one gives an empty list.
  QStringList linhas;
  auto* f = aba->findChild<QFormLayout*>();
  for (int i = 0; f && i < f->rowCount(); ++i) {
    QString linha;
    // The label part is added only when the label cell holds a QLabel. Example: the row holding
    // "Login" and edLoginDD gives "Login|edLoginDD".
    if (QLayoutItem* r = f->itemAt(i, QFormLayout::LabelRole))
      if (auto* lb = qobject_cast<QLabel*>(r->widget())) linha = lb->text() + "|";
    QLayoutItem* c = f->itemAt(i, QFormLayout::FieldRole);
    // A row that spans both columns has no field cell, so its widget is taken from the spanning
    // role.
    if (!c) c = f->itemAt(i, QFormLayout::SpanningRole);
    QWidget* w = c ? c->widget() : nullptr;
    // An unnamed widget is taken as a holder and replaced by its first direct child. An empty
    // entry in the expected lists is a row where neither has a name.
    if (w && w->objectName().isEmpty())
      if (auto* dentro = w->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w = dentro;
    // "?" marks a row with no widget at all.
    linhas << linha + (w ? w->objectName() : QString("?"));
  }
  return linhas;
}

TEST_F(ConfigJanela, EveryMarketplacePageKeepsItsTitlePlaceAndRows) {
  // The label's trailing space is part of its text, so the expected entry is "... ID) |control".
  const QString ids = "ID(s) da(s) Loja(s) (Merchant ID) |";
  const struct {
    const char* nome;
    const char* titulo;
    QStringList linhas;
  } paginas[] = {
      {"tbGeral", "Geral", {}},
      {"tbIF", "IFood", {"cbHabilitarIF", "cbHabilitarPollingExclusivoID", ids + "edIdLojaIF", "btIniciarProcessoUserCodeIF"}},
      {"tbDD", "Delivery Direto", {"ID Loja|edIDLojaDD", "Login|edLoginDD", "Senha|edSenhaDD", "cbHabilitarDD"}},
      {"tbAA", "Anota Ai", {"Token de Acesso|MemoTokenAA", "cbHabilitarAA"}},
      {"tbDM", "Delivery Much", {"Login|edLoginDM", "Senha|edSenhaDM", "cbHabilitarDM"}},
      {"tbMP", "Meu Pedido", {"E-mail|edLoginMP", "Senha|edSenhaMP", "cbHabilitarMP"}},
      {"tbUE", "Uber Eats", {"ID Loja|edIdLojaUE", "cbHabilitarUE"}},
      {"tbAD", "Amo Delivery", {"Token de Acesso|MemoTokenAD", "ID Loja|edIdLojaAD", "cbHabilitarAD"}},
      {"tbAF", "AiqFome", {"E-mail|edLoginAF", "Senha|edSenhaAF", "cbHabilitarAF"}},
      {"tbVS", "Vorsel Delivery", {ids + "edIdLojaVS", "", "cbHabilitarVS"}},
      {"tbDI", "Delivery InBox", {ids + "edIdLojaDI", "ID Cliente|edtClienteIdDI", "Senha|edClientSecretDI", "", "cbHabilitarDI"}},
      {"tbMC", "MisterCheff", {ids + "edIdLojaMC", "", "cbHabilitarMC", "grupoAutoatendimento"}},
  };
  // The table is compared by position, so a tab that is moved, added or dropped fails here before
  // the per-page checks.
  ASSERT_EQ(frm->tabControl->count(), int(std::size(paginas)));
  for (int i = 0; i < frm->tabControl->count(); ++i) {
    SCOPED_TRACE(paginas[i].nome);
    QWidget* aba = frm->tabControl->widget(i);
    EXPECT_EQ(aba->objectName(), paginas[i].nome);
    EXPECT_EQ(frm->tabControl->tabText(i), paginas[i].titulo);
    // The general tab's time box is checked elsewhere; only its place here.
    if (i > 0) EXPECT_EQ(Linhas(aba), paginas[i].linhas);
  }
  // Passwords show as dots; iFood's login and password are kept but never shown.
  for (const char* senha : {"edSenhaIF", "edSenhaDD", "edSenhaDM", "edSenhaMP", "edSenhaAF", "edClientSecretDI"})
    EXPECT_EQ(frm->Campo<QLineEdit>(senha)->echoMode(), QLineEdit::Password) << senha;
  EXPECT_TRUE(frm->Campo("edLoginIF")->isHidden());
  EXPECT_TRUE(frm->Campo("edSenhaIF")->isHidden());
  EXPECT_TRUE(frm->Campo("edIdLojaIF")->toolTip().contains("Para mais de uma loja use virgula"));
  // Mister Cheff's self-service box: its switch in sight, its interval hidden.
  auto* grupo = frm->findChild<QGroupBox*>("grupoAutoatendimento");
  ASSERT_NE(grupo, nullptr);
  EXPECT_EQ(grupo->title(), "Autoatendimento");
  EXPECT_EQ(frm->Campo("cbHabilitarChecagemComandasMC")->parentWidget(), grupo);
  EXPECT_FALSE(frm->Campo("cbHabilitarChecagemComandasMC")->isHidden());
  EXPECT_TRUE(frm->Campo("spTempoChecagemComandasMC")->isHidden());
  // A minimum of 20 is also why the next test sees 20 when nothing is stored.
  EXPECT_EQ(frm->Campo<QSpinBox>("spTempoChecagemComandasMC")->minimum(), 20);
}

TEST_F(ConfigJanela, ACodeWithoutItsOwnRowGetsOneOnSave) {
  // With the DD row gone, the save has to insert a new row rather than update one.
  TestEnv::Sql("delete from configplataforma where PLATAFORMA='DD'");
  frm->show();
  ASSERT_TRUE(TestEnv::Esperar([&] { return !frm->Ocupado(); }));
  EXPECT_EQ(frm->Campo<QSpinBox>("spTempoChecagemComandasMC")->value(), 20);  // nothing stored yet
  frm->Campo<QLineEdit>("edIDLojaDD")->setText("dd-1");
  frm->Campo<QLineEdit>("edLoginDD")->setText("login'dd");
  frm->Campo<QSpinBox>("spTempoChecagemComandasMC")->setValue(45);
  frm->btSalvar->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return !frm->Ocupado(); }));
  // Exactly one row afterwards: the save neither skipped the row nor made two.
  EXPECT_EQ(TestEnv::Contar("configplataforma", "PLATAFORMA='DD'"), 1);
  EXPECT_EQ(TestEnv::Valor("select LOGIN from configplataforma where PLATAFORMA='DD'").toString(), "login'dd");
  // The interval is written to the ini, not to the database.
  EXPECT_EQ(LerIni("MISTERCHEFF", "TIMERCHECAGEMCOMANDAS"), "45");
}

TEST_F(ConfigJanela, ADatabaseFailureMidSaveChangesNothing) {
  TestEnv::Sql("update configplataforma set IDLOJA='antigo' where PLATAFORMA='DD'");
  TestEnv::Sql("update configplataformas set IDLOJAIF='loja-antiga' where COD=1");
  // Any update of configplataforma now fails with SQLSTATE 45000. The DD row is the only part of
  // the save that fails, so the other parts show whether everything was undone.
  TestEnv::Sql("create trigger falha_dd before update on configplataforma for each row "
               "signal sqlstate '45000' set message_text='disco cheio'");
  frm->show();
  ASSERT_TRUE(TestEnv::Esperar([&] { return !frm->Ocupado(); }));
  frm->Campo<QCheckBox>("cbHabilitarIF")->setChecked(true);
  frm->Campo<QPlainTextEdit>("edIdLojaIF")->setPlainText("loja-nova");
  frm->Campo<QLineEdit>("edIDLojaDD")->setText("novo");
  frm->btSalvar->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return !frm->Ocupado(); }));
  // Dropped right after the save and before the first ASSERT. An ASSERT returns from the test, and
  // the next test's TRUNCATE empties tables but leaves their triggers in place.
  TestEnv::Sql("drop trigger falha_dd");
  ASSERT_EQ(mensagens.size(), 1);
  EXPECT_TRUE(mensagens[0].startsWith("As configurações não foram salvas"));
  // The iFood value in the other table and the iFood enable flag in the ini both stay as they
  // were: the save is whole or nothing.
  EXPECT_EQ(TestEnv::Valor("select IDLOJAIF from configplataformas where COD=1").toString(), "loja-antiga");
  EXPECT_EQ(TestEnv::Valor("select IDLOJA from configplataforma where PLATAFORMA='DD'").toString(), "antigo");
  EXPECT_NE(LerIni("IFOOD", "HABILITARIF"), "S");
}

TEST_F(ConfigJanela, LinkingPanelWalksItsThreeStepsAndKeepsTheFooterBack) {
  QStringList chamados;  // the code each step's call goes to
  // Stands in for the request for a link code: it records which platform's code the request went
  // to and hands back a fixed code.
  frm->PedirCodigoVinculo = [&](const QString& plataforma, QString& c) {
    chamados << plataforma;
    c = "ABCD-1234";
    return true;
  };
  QString codigoEnviado;
  bool aceitar = false;
  // Refuses with an error until aceitar is set, recording the code that was sent.
  frm->VincularLoja = [&](const QString& plataforma, const QString& c, QString& erro) {
    chamados << plataforma;
    codigoEnviado = c;
    if (!aceitar) erro = "400 código inválido";
    return aceitar;
  };
  frm->resize(820, 520);
  frm->show();
  ASSERT_TRUE(TestEnv::Esperar([&] { return !frm->Ocupado(); }));
  auto* painel = frm->findChild<QStackedWidget*>("TabControlUserCodeIF");
  ASSERT_NE(painel, nullptr);
  frm->findChild<QPushButton*>("btIniciarProcessoUserCodeIF")->click();
  EXPECT_TRUE(painel->isVisible());
  EXPECT_FALSE(frm->rcRodape->isVisible());
  frm->btSolicitarAutorizacao->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return painel->currentIndex() == 1; }));
  EXPECT_EQ(frm->edUserCode->text(), "ABCD-1234");
  frm->grab().save(TestEnv::PastaCapturas() + "/trevalin-config-vinculo.png");
  frm->btAvancar->click();
  EXPECT_EQ(painel->currentIndex(), 2);

  // "0000000" counts as an unfilled code: the operator is told to fill it in, and nothing reaches
  // VincularLoja.
  frm->edUserCodeRecebido->setText("0000000");
  frm->btValidarUserCode->click();
  EXPECT_EQ(mensagens.value(0), "O Código de autorização do IFood precisa ser preenchido!");
  EXPECT_TRUE(codigoEnviado.isEmpty());

  frm->edUserCodeRecebido->setText("XYZ-9");
  frm->btValidarUserCode->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return mensagens.size() == 2; }));
  EXPECT_EQ(codigoEnviado, "XYZ-9");
  // The refusal text reaches the operator, and the panel stays open for another try.
  EXPECT_TRUE(mensagens[1].contains("400 código inválido"));
  EXPECT_TRUE(painel->isVisible());  // the operator can try again

  aceitar = true;
  // The same code "XYZ-9" is sent again, this time accepted, and the link ends like a successful
  // save.
  frm->btValidarUserCode->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return mensagens.size() == 3; }));
  EXPECT_EQ(mensagens[2], "Configurações salvas com sucesso!");
  EXPECT_FALSE(painel->isVisible());
  EXPECT_TRUE(frm->rcRodape->isVisible());
  // Every call went to the code whose page declares the panel.
  EXPECT_EQ(chamados, (QStringList{"IF", "IF", "IF"}));
}

// A store login changed and saved drops the token that marketplace holds (the
// next token call asks with the new login); another marketplace keeps its
// own. A save refused for want of the cipher key names the field and the
// marketplace.
TEST_F(ConfigJanela, ALoginChangeDropsThatMarketplacesTokenAndAMissingKeyNamesTheField) {
  // Both tokens expire an hour ahead, so both are held when the save runs.
  dd->EstadoDD().Token.Definir("tok-dd", QDateTime::currentDateTime().addSecs(3600));
  od->EstadoOD().Token("VS")->Definir("tok-vs", QDateTime::currentDateTime().addSecs(3600));
  frm->show();
  ASSERT_TRUE(TestEnv::Esperar([&] { return !frm->Ocupado(); }));
  frm->Campo<QLineEdit>("edLoginDD")->setText("outro-login");
  frm->btSalvar->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return !frm->Ocupado(); }));
  ASSERT_EQ(mensagens.value(0), "Configurações salvas com sucesso!");
  EXPECT_TRUE(dd->EstadoDD().Token.Vazio());
  EXPECT_EQ(od->EstadoOD().Token("VS")->Texto(), "tok-vs");

  // Instalacao reloads the installation values, so the next save already sees the blank key.
  Work->Instalacao("CHAVES", "CRIPTOGRAFAR", "");
  frm->Campo<QLineEdit>("edSenhaMP")->setText("nova-senha");
  frm->btSalvar->click();
  ASSERT_TRUE(TestEnv::Esperar([&] { return !frm->Ocupado(); }));
  // The second save gives one message and no success message.
  ASSERT_EQ(mensagens.size(), 2);
  EXPECT_TRUE(mensagens[1].startsWith("As configurações não foram salvas")) << mensagens[1].toStdString();
  EXPECT_TRUE(mensagens[1].contains("\"Senha\" do Meu Pedido")) << mensagens[1].toStdString();
}

}  // namespace
