#pragma once
// Small services the program takes from the operating system.
#include <QString>
#include <QStringList>

// The computer's name, as the print-server choice uses it.
QString NomeComputadorSistema();
// Starts a program detached from this one.
bool AbrirPrograma(const QString& programa, const QStringList& argumentos);
