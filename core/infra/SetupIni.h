#pragma once
// Setup.ini, the restaurant's settings: what the operator changes (the
// settings window, the switches of the main window and of a store) and the
// program reads where it acts. Every read and write of it outside core/infra
// goes through here: the program's own keys by name, a marketplace's own keys
// (and a settings page's declared fields) by section and key. Callable from
// any thread; a value is read from the file each time, so a change made by
// the operator counts at once.
#include <QString>

namespace SetupIni {

// [GERAL] ACEITARPEDIDOAUTO: automatic acceptance is on ("S").
bool AceiteAutomatico();
// The operator switches it. A file that cannot be written is reported and
// throws TError.
void DefinirAceiteAutomatico(bool ligado);
// [GERAL] HABILITARALARMEPEDIDO: the sound of a new order is on ("S").
bool AlarmePedido();
void DefinirAlarmePedido(bool ligado);
// [GERAL] ARMAZENARJSONLOGBANCO: a fetched order's reply is kept in
// ifoodpedidosjson (empty or "S").
bool ArmazenarJsonNoBanco();
// [GERAL] PLATAFORMATESTEJSON: the JSON test window's platform, as listed.
QString PlataformaTesteJson();
void DefinirPlataformaTesteJson(const QString& item);
// [CONFIG] FUSO as written ("-03:00").
QString Fuso();
// [VORSEL] IPSERVER: the database server.
QString IPServer();
// Why the file exists but cannot be read, naming it (empty when it can be
// read or is missing); why it cannot be written (empty when it can).
QString ProblemaLeitura();
QString ProblemaGravacao();
// Fills in the program's own defaults where the file has none ([CONFIG] FUSO
// "-03:00"); as GravarPadrao.
bool GravarPadroes(QString* erro = nullptr);

// Any other key, as written (empty when missing).
QString Valor(const QString& secao, const QString& chave);
// A switch: on only when its value is exactly "S".
bool Ligado(const QString& secao, const QString& chave);
// The operator's change of a value: a failure is reported and throws TError.
void Gravar(const QString& secao, const QString& chave, const QString& valor);
// A value the program fills in by itself: written only when the key reads
// empty from a file that could be read. Never throws: false (with the
// reason in erro) when the file could not be written.
bool GravarPadrao(const QString& secao, const QString& chave, const QString& valor, QString* erro = nullptr);

}  // namespace SetupIni
