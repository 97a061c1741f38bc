/*
 * A plain value type whose three texts can be read by property index through its meta-object,
 * which is how AppLanguageModel serves its roles.
 */
#pragma once
#include <QMetaType>
#include <QString>

// One offered user-interface language.
struct AppLanguage {
    // The order of these properties matters: data() uses role minus Qt::UserRole as the index, so
    // shortName is 0, longName 1 and imageSource 2.
    Q_GADGET
    Q_PROPERTY(QString shortName READ getShortName WRITE setShortName)
    Q_PROPERTY(QString longName READ getLongName WRITE setLongName)
    Q_PROPERTY(QString imageSource READ getImageSource WRITE setImageSource)
public:
    QString getShortName() const { return shortName; }
    QString getLongName() const { return longName; }
    QString getImageSource() const { return imageSource; }
    void setShortName(const QString &v) {
        if (v != shortName)
            shortName = v;
    }
    void setLongName(const QString &v) {
        if (v != longName)
            longName = v;
    }
    void setImageSource(const QString &v) {
        if (v != imageSource)
            imageSource = v;
    }

    QString shortName;
    QString longName;
    QString imageSource;
};

Q_DECLARE_METATYPE(AppLanguage)
