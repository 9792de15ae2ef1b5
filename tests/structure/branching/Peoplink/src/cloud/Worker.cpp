// A worker that chooses the service itself: refused.
QString url(int cloudType) { return cloudType == Cloud::Google ? "people" : "me/contacts"; }
