# Replies of the hosting service and the publishing plug-in's files.
set(service_dir ${CMAKE_CURRENT_LIST_DIR}/service)
orbette_add_fuzzer(soap_reply
  SOURCES ${service_dir}/SoapReplyFuzz.cpp
  LIBS HVServiceClient)
orbette_add_fuzzer(upload_reply
  SOURCES ${service_dir}/UploadReplyFuzz.cpp
  LIBS HVServiceClient)
orbette_add_fuzzer(record_document
  SOURCES ${service_dir}/RecordDocumentFuzz.cpp
  LIBS HVServiceClient)
orbette_add_fuzzer(asset_document
  SOURCES ${service_dir}/AssetDocumentFuzz.cpp
  LIBS HVServiceClient pugixml::pugixml)
orbette_add_fuzzer(spreadsheet_workbook
  SOURCES ${service_dir}/SpreadsheetFuzz.cpp
  LIBS ZelvoDataVisualization)
orbette_add_fuzzer(grid_chart
  SOURCES ${service_dir}/GridChartFuzz.cpp
  LIBS ZelvoDataVisualization OrbettePrompter)
orbette_add_fuzzer(hv_project
  SOURCES ${service_dir}/HvProjectFuzz.cpp
  LIBS ZelvoHVDocuments OrbettePrompter)
orbette_add_fuzzer(email_contacts
  SOURCES ${service_dir}/ContactsFuzz.cpp
  LIBS ZelvoHVDocuments OrbettePrompter)
orbette_add_fuzzer(csv_contacts
  SOURCES ${service_dir}/CsvContactsFuzz.cpp
  LIBS ZelvoHVDocuments)
