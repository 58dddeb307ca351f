#pragma once
// Installation values: what each restaurant's installation sets once and the
// program only reads (database login, marketplace application credentials,
// cipher keys, service addresses). They live in "Instalacao.ini" beside
// Setup.ini. Values read here are never logged or shown.
#include <QString>

namespace Instalacao {

QString Caminho();
// The value, or fallback when the file, section or key is missing or empty.
// The file is read once (on first use) and kept for the process's life.
QString Valor(const QString& section, const QString& key, const QString& fallback = {});
// Why Instalacao.ini exists but cannot be read, naming it; empty when it can
// be read or is missing (the built-in defaults serve then).
QString ProblemaLeitura();
// Forgets what was read, so the next Valor reads the file again (tests that
// rewrite the file).
void Recarregar();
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
