#include "settings/SettingsKeys.h"

#include "Sharedstate/Logger.h"
#include "errors/ErrorTables.h"
#include "settings/TaskSettingsBase.h"

namespace qln::worker::settings_keys {

bool ReadOne(const CIni& ini, const std::string& section, const char* key, Kind kind, double number,
             const char* text, KeyCheck check, Value& value) {
    const bool strict = check == KeyCheck::Required;
    switch (kind) {
        case Kind::Int: {
            value.i = static_cast<int32_t>(number);
            if (strict) return ini.TryGetInt(section, key, value.i);
            value.i = ini.GetInt(section, key, value.i);
            if (check == KeyCheck::NotNegative) return value.i >= 0;
            if (check == KeyCheck::Positive) return value.i >= 1;
            if (check == KeyCheck::NotMinusOne) return value.i != -1;
            return true;
        }
        case Kind::Bool:
            value.b = number != 0.0;
            if (strict) return ini.TryGetBool(section, key, value.b);
            value.b = ini.GetBool(section, key, value.b);
            return true;
        case Kind::Double: {
            value.d = number;
            if (strict) return ini.TryGetDouble(section, key, value.d);
            value.d = ini.GetDouble(section, key, value.d);
            if (check == KeyCheck::NotNegative) return value.d >= 0.0;
            if (check == KeyCheck::Positive) return value.d > 0.0;
            if (check == KeyCheck::NotMinusOne) return value.d != -1.0;
            return true;
        }
        case Kind::Text:
            value.s = text;
            // The strict text read takes the first word of the value.
            if (strict) return ini.TryGetString(section, key, value.s);
            value.s = ini.GetString(section, key, value.s);
            return check != KeyCheck::NotEmpty || !value.s.empty();
        case Kind::List:
            CTaskSettingsBase::ReadIntList(ini, section, key, value.list);
            return check != KeyCheck::NotEmpty || !value.list.empty();
        case Kind::UInt: {
            value.u = static_cast<uint32_t>(number);
            if (strict) return ini.TryGetUInt(section, key, value.u);
            // The plain read of an unsigned value: anything that does not read keeps the default.
            uint32_t read = value.u;
            if (ini.TryGetUInt(section, key, read)) value.u = read;
            return check != KeyCheck::Positive || value.u >= 1;
        }
    }
    return true;
}

QlnResult Refuse(const CIni& ini, const std::string& section, const char* key, KeyReport report, int32_t error) {
    switch (report) {
        case KeyReport::ReadError:
            return CTaskSettingsBase::ReportReadError(ini);
        case KeyReport::ValueWrong:
            Log_Msg("The parameter '" + std::string(key) + "' not found or value '" + ini.GetString(section, key, "") +
                    "' is wrong");
            break;
        case KeyReport::NotFound:
            Log_Msg("The parameter '" + std::string(key) + "' not found");
            break;
        case KeyReport::None:
            break;
    }
    return ToQlnResult(error);
}

}  // namespace qln::worker::settings_keys
