#pragma once
// Installation values: what each restaurant's installation sets once and the
// program only reads (database login, marketplace application credentials,
// cipher keys, service addresses). They live in "Instalacao.ini" beside
// Setup.ini. Values read here are never logged or shown.
#include <QHash>
#include <QMutex>
#include <QString>

// The installation files as read, each read once (on its first value): the
// one in use (TEmUso) belongs to the application object
// (core/orders/Lembrancas.h), so the values are kept for its life. Callable
// from any thread.
class TValoresInstalacao {
public:
  // The value of section/key in the file at path (empty when missing).
  QString Valor(const QString& path, const QString& section, const QString& key);

private:
  // The file's values by "SECTION/KEY" (upper case), by path.
  using TValores = QHash<QString, QString>;
  QMutex FLock;
  QHash<QString, TValores> FArquivos;
};

namespace Instalacao {

QString Caminho();
// The value, or fallback when the file, section or key is missing or empty.
// The file is read once (on first use) and kept while the values in use
// (TValoresInstalacao) live.
QString Valor(const QString& section, const QString& key, const QString& fallback = {});
// Why Instalacao.ini exists but cannot be read, naming it; empty when it can
// be read or is missing (the built-in defaults serve then).
QString ProblemaLeitura();
int ValorInt(const QString& section, const QString& key, int fallback);
// The production or the test value of a key: the test key is the production
// key followed by "TESTE", each with its own fallback.
QString ValorAmbiente(const QString& section, const QString& key, bool producao, const QString& fallbackProducao = {},
                      const QString& fallbackTeste = {});

// [BANCO]
QString UsuarioBanco();   // default "quorna"
QString SenhaBanco();
int PortaBanco();         // default 3306
QString NomeBanco();      // default "food"
// [VORSEL]
int PortaApiVorsel();     // default 9005
// [HORA]
QString ServidorHora();
int PortaHora();          // default 123
// [CHAVES]
QString ChaveCriptografar();
QString ChaveAES();

}  // namespace Instalacao
