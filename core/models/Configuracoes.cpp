#include "core/models/Configuracoes.h"

#include "core/infra/Connection.h"
#include "core/infra/Crypto.h"
#include "core/infra/Errors.h"
#include "core/infra/IniFile.h"
#include "core/infra/Log.h"
#include "core/app/Startup.h"
#include "core/app/State.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace TConfiguracoesPlataformas {

namespace {

using C = TConfiguracoes;

struct TColuna {
  const char* Nome;
  QString C::*Campo;
};

// configplataformas columns saved as typed (TEMPODELIVERY and SENHAMP apart).
const std::vector<TColuna>& Colunas() {
  static const std::vector<TColuna> l{
      {"IDLOJAIF", &C::IdLojaIF},   {"LOGINIF", &C::LoginIF},       {"SENHAIF", &C::SenhaIF},
      {"TOKENAA", &C::TokenAA},     {"LOGINDM", &C::LoginDM},       {"SENHADM", &C::SenhaDM},
      {"IDLOJAUE", &C::IdLojaUE},   {"EMAILMP", &C::EmailMP},       {"TOKENAD", &C::TokenAD},
      {"IDLOJAAD", &C::IdLojaAD},   {"LOGINAF", &C::LoginAF},       {"SENHAAF", &C::SenhaAF},
      {"IDLOJAVS", &C::IdLojaVS},   {"IDLOJADI", &C::IdLojaDI},     {"IDCLIENTDI", &C::IdClientDI},
      {"CLIENTSECRETDI", &C::ClientSecretDI}, {"IDLOJAMC", &C::IdLojaMC}};
  return l;
}

QString Texto(const QSqlQuery& q, const char* coluna) {
  const int i = q.record().indexOf(coluna);
  return i < 0 ? QString() : q.value(i).toString();
}

}  // namespace

const std::vector<TChave>& Chaves() {
  static const std::vector<TChave> l{{"GERAL", "HABILITARALARMEPEDIDO", &C::AlarmePedido},
                                     {"IFOOD", "HABILITARIF", &C::HabilitarIF},
                                     {"IFOOD", "POLLINGIDEXCLUSIVO", &C::PollingExclusivoIF},
                                     {"DELIVERYDIRETO", "HABILITARDD", &C::HabilitarDD},
                                     {"DELIVERYMUCH", "HABILITARDM", &C::HabilitarDM},
                                     {"MEUPEDIDO", "HABILITARMP", &C::HabilitarMP},
                                     {"ANOTAAI", "HABILITARAA", &C::HabilitarAA},
                                     {"UBEREATS", "HABILITARUE", &C::HabilitarUE},
                                     {"AMODELIVERY", "HABILITARAD", &C::HabilitarAD},
                                     {"AIQFOME", "HABILITARAF", &C::HabilitarAF},
                                     {"VORSELDELIVERY", "HABILITARVS", &C::HabilitarVS},
                                     {"DELIVERYINBOX", "HABILITARDI", &C::HabilitarDI},
                                     {"MISTERCHEFF", "HABILITARMC", &C::HabilitarMC},
                                     {"MISTERCHEFF", "HABILITARCHECAGEMCOMANDAS", &C::ChecagemComandasMC}};
  return l;
}

TConfiguracoes Carregar(IConnectionFactory& banco) {
  TConfiguracoes c;
  for (const TChave& k : Chaves()) c.*(k.Campo) = LerIni(k.Secao, k.Chave) == "S";
  c.TimerChecagemComandasMC = LerIni("MISTERCHEFF", "TIMERCHECAGEMCOMANDAS");

  auto conn = banco.Conexao();
  QSqlQuery q = conn->Exec("select * from configplataformas where COD=1");
  if (q.next()) {
    for (const TColuna& col : Colunas()) c.*(col.Campo) = Texto(q, col.Nome);
    c.TempoEntrega = c.TempoBuscar = Texto(q, "TEMPODELIVERY").toInt();
    const QString senha = Texto(q, "SENHAMP");
    try {
      c.SenhaMP = senha.isEmpty() ? QString() : Criptografar("D", senha);
    } catch (const TError& e) {
      GravarLogSeguro("", "Configurações | Senha do Meu Pedido ilegível: " + e.Message(), "", "QT");
    }
  }
  QSqlQuery dd = conn->Exec("select IDLOJA, LOGIN, SENHA from configplataforma where PLATAFORMA='DD'");
  if (dd.next()) {
    c.IdLojaDD = dd.value(0).toString();
    c.LoginDD = dd.value(1).toString();
    c.SenhaDD = dd.value(2).toString();
  }
  return c;
}

void Salvar(const TConfiguracoes& c, TMainState& estado, TPlatformRegistry& plataformas, IConnectionFactory& banco) {
  auto conn = banco.Conexao();
  // Cipher first: a failure here must not leave half a save behind.
  const QString senhaMP = c.SenhaMP.isEmpty() ? QString() : Criptografar("C", c.SenhaMP);
  QVariantMap p{{":tempo", QString::number(c.TempoBuscar)}, {":senhamp", senhaMP}};
  QString sets = "TEMPODELIVERY=:tempo, SENHAMP=:senhamp";
  for (const TColuna& col : Colunas()) {
    const QString nome = QString::fromLatin1(col.Nome);
    sets += ", " + nome + "=:" + nome.toLower();
    p[":" + nome.toLower()] = c.*(col.Campo);
  }
  conn->BeginTransaction();
  try {
    if (conn->Scalar("select COD from configplataformas where COD=1").isNull())
      conn->Exec("insert into configplataformas (COD) values (1)");
    conn->Exec("update configplataformas set " + sets + " where COD=1", p);
    const QVariantMap dd{{":i", c.IdLojaDD}, {":l", c.LoginDD}, {":s", c.SenhaDD}};
    if (conn->Scalar("select COD from configplataforma where PLATAFORMA='DD'").isNull())
      conn->Exec("insert into configplataforma (PLATAFORMA, IDLOJA, LOGIN, SENHA) values ('DD', :i, :l, :s)", dd);
    else
      conn->Exec("update configplataforma set IDLOJA=:i, LOGIN=:l, SENHA=:s where PLATAFORMA='DD'", dd);
    conn->Commit();
  } catch (...) {
    conn->Rollback();
    throw;
  }

  for (const TChave& k : Chaves()) GravarIni(k.Secao, k.Chave, c.*(k.Campo) ? "S" : "N");
  GravarIni("MISTERCHEFF", "TIMERCHECAGEMCOMANDAS", c.TimerChecagemComandasMC);

  estado.HabilitarAlarmePedido = c.AlarmePedido;
  CarregarConfiguracoes(*conn, plataformas);
}

}  // namespace TConfiguracoesPlataformas
