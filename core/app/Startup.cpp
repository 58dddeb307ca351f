#include "core/app/Startup.h"

#include "core/infra/Background.h"
#include "core/app/ConfigPlataforms.h"
#include "core/infra/Connection.h"
#include "core/infra/Crypto.h"
#include "core/app/DatabaseUpdate.h"
#include "core/infra/Errors.h"
#include "core/infra/IniFile.h"
#include "core/infra/Log.h"
#include "core/orders/OrderStore.h"
#include "core/app/Platforms.h"
#include "core/app/State.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QString Texto(const QSqlQuery& q, const char* column) {
  const int i = q.record().indexOf(column);
  return i < 0 ? QString() : q.value(i).toString();
}

// The current row by column name in capitals.
QVariantMap Linha(const QSqlQuery& q) {
  QVariantMap linha;
  const QSqlRecord r = q.record();
  for (int i = 0; i < r.count(); ++i) linha.insert(r.fieldName(i).toUpper(), q.value(i));
  return linha;
}

}  // namespace

QString FormatarVersao(const QString& versao) {
  return "V." + versao.mid(0, 4) + "." + versao.mid(4, 2) + "." + versao.mid(6, 2);
}

void GravarPadroesSetup() {
  if (LerIni("IFOOD", "ITREVALIN").isEmpty()) GravarIni("IFOOD", "ITREVALIN", "N");
  if (LerIni("CONFIG", "FUSO").isEmpty()) GravarIni("CONFIG", "FUSO", "-03:00");
}

int LerTimeOutDM() {
  bool ok = false;
  const int v = LerIni("DELIVERYMUCH", "TIMEOUT").trimmed().toInt(&ok);
  return ok && v > 0 ? v : 10000;
}

bool CarregarConfiguracoes(TMainState& state, TDbConnection& conn, TPlatformRegistry& plataformas) {
  QSqlQuery config = conn.Exec("select * from configplataformas;");
  const bool temConfig = config.next();

  // configplataforma rows by platform code.
  QString idLojaDD, emailDD, senhaDD, idLojaRP, loginDM, senhaDM;
  for (const auto& row : TConfigPlataformsFacade::New(conn)->GetConfigsPlataforms()) {
    const QString plat = row.value("PLATAFORMA").toString();
    if (plat == QLatin1String("DD")) {
      idLojaDD = row.value("IDLOJA").toString();
      emailDD = row.value("LOGIN").toString();
      senhaDD = row.value("SENHA").toString();
    } else if (plat == QLatin1String("RP")) {
      idLojaRP = row.value("IDLOJA").toString();
    } else if (plat == QLatin1String("DM")) {
      loginDM = row.value("LOGIN").toString();
      senhaDM = row.value("SENHA").toString();
    }
  }

  QString senhaMP;
  if (temConfig) {
    try {
      senhaMP = Criptografar("D", Texto(config, "SENHAMP"));
    } catch (const TError& e) {
      GravarLogSeguro("", "Inicialização | Senha do Meu Pedido ilegível: " + e.Message(), "", "QT");
    }
  }
  const bool comandasMC = LerIni("MISTERCHEFF", "HABILITARCHECAGEMCOMANDAS") == "S";

  state.AlterarConfig([&](TPlatformSettings& s) {
    s.TimeOutDM = LerTimeOutDM();
    s.LoginDM = loginDM;
    s.SenhaDM = senhaDM;
    s.IDLojaDD = idLojaDD;
    s.EmailDD = emailDD;
    s.SenhaDD = senhaDD;
    s.IdLojaRP = idLojaRP;
    s.HabilitarChecagemComandaMC = comandasMC;
    if (!temConfig) return;
    s.IdLojaIF = Texto(config, "IDLOJAIF");
    s.EmailMP = Texto(config, "EMAILMP");
    s.SenhaMP = senhaMP;
    s.IdLojaAD = Texto(config, "IDLOJAAD");
    s.EmailAF = Texto(config, "LOGINAF");
    s.SenhaAF = Texto(config, "SENHAAF");
    s.IdLojaVS = Texto(config, "IDLOJAVS");
    s.ClientIdDI = Texto(config, "IDCLIENTDI");
    s.ClientSecretDI = Texto(config, "CLIENTSECRETDI");
    s.IdLojaDI = Texto(config, "IDLOJADI");
    s.IdLojaMC = Texto(config, "IDLOJAMC");
  });
  // Each marketplace takes what it keeps itself from the row (a store's fixed token).
  if (temConfig) plataformas.AplicarConfiguracao(Linha(config));
  return comandasMC;
}

TStartupResult ExecutarInicializacaoBanco(TMainState& state, TPlatformRegistry& plataformas,
                                          const std::function<void(const QString&)>& mostrarErro) {
  TStartupResult result;
  try {
    auto conn = TConnection::CreateConnection(IPServer());
    conn->Open();
    AtualizarBanco(state.VersaoTrevalin.toInt(), *conn, mostrarErro);

    result.HabilitarChecagemComandaMC = CarregarConfiguracoes(state, *conn, plataformas);
    TBackground::Run("TarefasDiarias", [] { ExecutarTarefasDiarias(); });
    result.Concluida = true;
  } catch (const TDatabaseError& e) {
    result.Erro = e.Message();
    GravarLogSeguro("", "Erro ao conectar ao banco de dados: " + e.Message(), e.Code(), "QT");
  } catch (const std::exception& e) {
    result.Erro = QString::fromUtf8(e.what());
    GravarLogSeguro("", "Inicialização | " + result.Erro, "", "QT");
  }
  state.InicializacaoConcluida = result.Concluida;
  return result;
}
