// A provider may know its service.
int batchSize(int cloudType) { return cloudType == Cloud::Google ? 200 : 20; }
