// SPDX-License-Identifier: GPL-3.0-or-later
#include "dam/Direccion.h"

#include "dam/Espera.h"
#include "dam/LectoresDeDireccion.h"

namespace {

struct Forma {
    const char *prefijo;
    Motor motor;
    void (*leer)(Direccion &, const QString &);
};

const Forma kFormas[] = {
    {"sqlite:", Motor::Sqlite, leerSqlite},
    {"postgresql://", Motor::Postgres, leerPostgres},
    {"postgres://", Motor::Postgres, leerPostgres},
    {"odbc:", Motor::Odbc, leerOdbc},
};

// "ODBC:", "PostgreSQL://" or "SQLite:" are read like their lower-case forms.
QString conEsquemaEnMinusculas(const QString &url)
{
    const qsizetype dosPuntos = url.indexOf(u':');
    return dosPuntos < 0 ? url : url.left(dosPuntos).toLower() + url.mid(dosPuntos);
}

} // namespace

void ilegible(Direccion &d, const QString &problema)
{
    d.visible.clear();
    d.problema = problema;
}

void ponerEspera(Direccion &d, const QString &valor)
{
    d.espera = leerEspera(valor);
    if (d.espera == 0)
        d.problema = QStringLiteral("la espera debe ser un número entero de segundos entre 1 y %1").arg(kEsperaMaxima);
}

Direccion leerDireccion(const QString &escrita, const QString &origen)
{
    Direccion d;
    d.origen = origen;
    const QString url = conEsquemaEnMinusculas(escrita.trimmed());
    for (const Forma &forma : kFormas) {
        if (url.startsWith(QLatin1String(forma.prefijo))) {
            d.motor = forma.motor;
            forma.leer(d, url);
            return d;
        }
    }
    ilegible(d, QStringLiteral("su forma no se reconoce"));
    return d;
}

QString direccionNoValida(const Direccion &d)
{
    if (!d.visible.isEmpty())
        return QStringLiteral("La dirección de la base de datos \"%1\" no es válida: %2.").arg(d.visible, d.problema);
    const QString deDonde = d.origen.isEmpty() ? QString() : QStringLiteral(" que da ") + d.origen;
    return QStringLiteral("La dirección de la base de datos%1 no es válida: %2. No se muestra, porque puede llevar la "
                          "clave; las formas admitidas son sqlite:RUTA, postgresql://USUARIO:CLAVE@SERVIDOR/BASE (o "
                          "postgres://…) y odbc:CADENA.")
        .arg(deDonde, d.problema);
}

ErrorDeConfiguracion errorDeDireccion(const Direccion &d) { return ErrorDeConfiguracion(direccionNoValida(d)); }
