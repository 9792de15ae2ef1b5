// The cloud type may be shown (cloudType == Cloud::Google in a comment is no branch).
QString name(int cloudType) { return QString::number(cloudType); }
