/*
 * Checks configuration files and prepares the database at start-up. VerificarArquivosConfiguracao
 * gathers readable messages about the working folder, Setup.ini and the installation file without
 * stopping the program. ExecutarInicializacaoBanco opens a connection, updates the schema, runs
 * the caller's table creators, loads platform settings into the registry and starts the daily
 * tasks in the background. Database and standard errors are logged and returned in the result, and
 * the state's InicializacaoConcluida flag follows the outcome.
 */
#include "core/app/Startup.h"

#include "core/infra/Background.h"
#include "core/infra/SetupIni.h"
#include "core/app/ConfigPlataforms.h"
#include "core/infra/Connection.h"
#include "core/app/DatabaseUpdate.h"
#include "core/infra/Errors.h"
#include "core/infra/IniFile.h"
#include "core/infra/Installation.h"
#include "core/infra/Log.h"
#include "core/app/Platforms.h"
#include "core/app/State.h"

#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// The current row by column name in capitals.
QVariantMap Linha(const QSqlQuery& q) {
  QVariantMap linha;
  const QSqlRecord r = q.record();
  // QVariantMap::insert replaces, so two columns whose names match once in capitals keep only the
  // later value.
  for (int i = 0; i < r.count(); ++i) linha.insert(r.fieldName(i).toUpper(), q.value(i));
  return linha;
}

}  // namespace

QString FormatarVersao(const QString& versao) {
  // "12345678" gives "V.1234.56.78"; a shorter string leaves empty parts, so "123" gives
  // "V.123..".
  return "V." + versao.mid(0, 4) + "." + versao.mid(4, 2) + "." + versao.mid(6, 2);
}

bool GravarPadroesSetup(QString* erro) { return SetupIni::GravarPadroes(erro); }

QStringList VerificarArquivosConfiguracao() {
  QStringList problemas;
  const QString pasta = QDir::currentPath();
  const QString motivoPasta = AcessoArquivos()->ProblemaGravacao(pasta);
  if (!motivoPasta.isEmpty())
    problemas << "Não foi possível gravar na pasta de trabalho: " + motivoPasta +
                     ". As configurações alteradas e os arquivos JSON dos pedidos não serão gravados.";
  const QString leitura = SetupIni::ProblemaLeitura();
  if (!leitura.isEmpty()) {
    problemas << leitura + ". O programa segue com os valores padrão e não altera o arquivo.";
  } else if (motivoPasta.isEmpty()) {
    const QString gravacao = SetupIni::ProblemaGravacao();
    if (!gravacao.isEmpty()) problemas << gravacao + ". As configurações alteradas não serão salvas.";
  }
  const QString instalacao = Instalacao::ProblemaLeitura();
  if (!instalacao.isEmpty())
    problemas << instalacao + ". Sem ele o banco de dados e as plataformas ficam sem os seus dados de acesso.";
  return problemas;
}

void CarregarConfiguracoes(TDbConnection& conn, TPlatformRegistry& plataformas) {
  TConfiguracaoLida lida;
  lida.Tabelas = true;
  QSqlQuery config = conn.Exec("select * from configplataformas;");
  // Only the first row is read; an empty table leaves the flag false and the map empty.
  lida.TemConfigplataformas = config.next();
  if (lida.TemConfigplataformas) lida.Configplataformas = Linha(config);
  lida.Configplataforma = TConfigPlataformsFacade::New(conn)->GetConfigsPlataforms();
  plataformas.CarregarConfiguracao(lida);
}

TStartupResult ExecutarInicializacaoBanco(TMainState& state, TPlatformRegistry& plataformas, IConnectionFactory& banco,
                                          const std::function<void(const QString&)>& mostrarErro,
                                          const std::vector<TTabelaPropria>& tabelasProprias) {
  TStartupResult result;
  try {
    auto conn = banco.Conexao();
    conn->Open();
    // QString::toInt yields 0 when the version text is not a number.
    AtualizarBanco(state.VersaoTrevalin.toInt(), *conn, mostrarErro);
    for (const TTabelaPropria& criar : tabelasProprias) criar(*conn);

    CarregarConfiguracoes(*conn, plataformas);
    // banco is captured by reference, so the factory must outlive the daily tasks.
    TBackground::Run("TarefasDiarias", [&banco] { ExecutarTarefasDiarias(banco); });
    // Reached only when every step above succeeded.
    result.Concluida = true;
  } catch (const TDatabaseError& e) {
    result.Erro = e.Message();
    GravarLogSeguro("", "Erro ao conectar ao banco de dados: " + e.Message(), e.Code(), "QT");
  } catch (const std::exception& e) {
    result.Erro = QString::fromUtf8(e.what());
    GravarLogSeguro("", "Inicialização | " + result.Erro, "", "QT");
  }
  // Set on success and on failure, so the state always mirrors the last attempt.
  state.InicializacaoConcluida = result.Concluida;
  return result;
}
