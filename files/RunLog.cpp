#include "model/SoilModel.h"

void CSoilModel::PrepareLogFile() {}
void CSoilModel::WriteLogHeader() {}
void CSoilModel::WriteHourlyRecord() {}
void CSoilModel::AppendLogLine(std::string) {}
