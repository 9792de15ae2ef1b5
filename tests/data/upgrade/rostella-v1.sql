-- The working database of schema version 1 (written before the version mark
-- existed: no user_version), as a session of that version left it: a Google
-- and a Microsoft account signed in through the relay and downloaded from the
-- fake services, favourites, a new label with members on each, two contacts
-- each in the trash, photos fetched with two still marked, ignored findings,
-- changed settings. Written by the engine as it stood at bcb00cc on main, with
--     build/bin/write_upgrade_fixture v1.db && sqlite3 v1.db .dump
-- (tests/upgrade/write_fixture.cpp; its last step replaces the fake tokens by
-- placeholders). tst_upgrade starts the engine on it. Keep it as it is: it is
-- what existing users have.
PRAGMA foreign_keys=OFF;
BEGIN TRANSACTION;
CREATE TABLE Account (
  id               INTEGER PRIMARY KEY AUTOINCREMENT,
  account          TEXT,
  access_token     TEXT,
  refresh_token    TEXT,
  expiration       INTEGER,
  created_at       TEXT,
  picture          TEXT,
  name             TEXT,
  family_name      TEXT,
  given_name       TEXT,
  cloud_id         INTEGER,
  sync_token       TEXT,
  group_sync_token TEXT
);
INSERT INTO Account VALUES(1,'fixture.ann@gmail.com','fixture-access-1','fixture-refresh-1',3599,'2026-12-17T20:00:39','','Ann Fixture','Fixture','Ann',1,'c2N8MXw0MA','c2d8MXw0MA');
INSERT INTO Account VALUES(2,'fixture.bo@outlook.com','fixture-access-2','fixture-refresh-2',3600,'2026-12-17T20:00:39','','Bo Fixture','Fixture','Bo',7,'http://127.0.0.1:35261/v1.0/me/contacts/delta?$deltatoken=ZHwxfDE0',NULL);
CREATE TABLE Contact (
  id                 INTEGER PRIMARY KEY AUTOINCREMENT,
  cloud_id           TEXT UNIQUE,
  account_id         INTEGER,
  etag               TEXT,
  first_name         TEXT,
  last_name          TEXT,
  middle_name        TEXT,
  display_name       TEXT,
  nickname           TEXT,
  prefix             TEXT,
  suffix             TEXT,
  organization       TEXT,
  job_title          TEXT,
  birthday           TEXT,
  notes              TEXT,
  home_url           TEXT,
  avatar_path        TEXT,
  re_download_avatar INTEGER DEFAULT 1,
  is_favorites       INTEGER DEFAULT 0,
  is_deleted         INTEGER DEFAULT 0,
  created_at         TEXT DEFAULT CURRENT_TIMESTAMP,
  updated_at         TEXT DEFAULT CURRENT_TIMESTAMP
);
INSERT INTO Contact VALUES(1,'people/c7000000000000020172',1,'%EgUBAgkLLhoEAQIFByIMnr-6_t04wnfewVZjbTsyRJ','Liam','Johnson',NULL,'Dr. Liam Johnson',NULL,'Dr.',NULL,NULL,NULL,NULL,NULL,NULL,'http://127.0.0.1:43593/default/44',0,1,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(2,'people/c7000000000000028091',1,'%EgUBAgkLLhoEAQIFByIMvsYugunAoBzPyq7qgPTuhJ','Łukasz','Wiśniewski',NULL,'Mr. Łukasz Wiśniewski',NULL,'Mr.',NULL,NULL,NULL,NULL,NULL,NULL,'http://127.0.0.1:43593/contact/ea31589d2866/c7000000000000028091/1',1,1,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(3,'people/c7000000000000036010',1,'%EgUBAgkLLhoEAQIFByIMZXzu1OLom6sodcZ00Sli1D','Søren','Kierkegård','K.','Søren K. Kierkegård',NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,'http://127.0.0.1:43593/default/53',1,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(4,'people/c7000000000000043929',1,'%EgUBAgkLLhoEAQIFByIMldiYTSc-G1d6KLs2FgnzRJ','Olivia','Smith','V.','Olivia V. Smith',NULL,NULL,NULL,'Initech','Designer',NULL,NULL,NULL,'http://127.0.0.1:43593/default/4f',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(5,'people/c7000000000000059767',1,'%EgUBAgkLLhoEAQIFByIMLCsFHLKIkqEF0I3MxViUAZ','伟','王',NULL,'伟 王',NULL,NULL,NULL,NULL,NULL,'2009-10-28',NULL,NULL,'http://127.0.0.1:43593/default/4f1f',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(6,'people/c7000000000000067686',1,'%EgUBAgkLLhoEAQIFByIMINn81PBrZ39XroIXGEQ76H','Olivia','Smith',NULL,'Olivia Smith',NULL,NULL,NULL,NULL,NULL,'0-05-27',NULL,NULL,'http://127.0.0.1:43593/default/4f',0,0,1,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(7,'people/c7000000000000075605',1,'%EgUBAgkLLhoEAQIFByIMnMnVxrDrgA27OoTYNHdACW','太郎','山田','S.','太郎 S. 山田',NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,'http://127.0.0.1:43593/default/592a',0,0,1,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(8,'people/c7000000000000083524',1,'%EgUBAgkLLhoEAQIFByIM9rS5oOBwiissGSNrwgL-WO','Noah','Williams',NULL,'Noah Williams',NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,'http://127.0.0.1:43593/default/4e',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(9,'people/c7000000000000099362',1,'%EgUBAgkLLhoEAQIFByIM3V07ud34k1GIB7a4jFc5aN','Nguyễn','Văn An',NULL,'Nguyễn Văn An',NULL,NULL,NULL,'Acme Widgets','Sales Manager','1950-10-15',NULL,NULL,'http://127.0.0.1:43593/default/4e',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(10,'people/c7000000000000107281',1,'%EgUBAgkLLhoEAQIFByIMIhIyUjOBhtZ9CNB0Fb_cCO','Łukasz','Wiśniewski',NULL,'Łukasz Wiśniewski',NULL,NULL,NULL,NULL,NULL,'1990-01-23',NULL,NULL,'http://127.0.0.1:43593/default/141',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(11,'people/c7000000000000115200',1,'%EgUBAgkLLhoEAQIFByIMDRW5GlomyNlkEfILjRL3EF','Ольга','Смирнова','R.','Ольга R. Смирнова',NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,'http://127.0.0.1:43593/default/41e',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(12,'people/c7000000000000123119',1,'%EgUBAgkLLhoEAQIFByIMajLcfof4_8OLqtmvjX1iy9','Иван','Петров',NULL,'Иван Петров',NULL,NULL,NULL,NULL,NULL,'1985-05-16',NULL,NULL,'http://127.0.0.1:43593/default/418',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(13,'people/c7000000000000131038',1,'%EgUBAgkLLhoEAQIFByIMB2BoTcoWiTjCHiX6EXEXUx','太郎','山田',NULL,'Dr. 太郎 山田',NULL,'Dr.',NULL,NULL,NULL,NULL,replace('Met at the conference, 2019.\nLikes hiking, cycling and tea.','\n',char(10)),NULL,'http://127.0.0.1:43593/contact/ea31589d2866/c7000000000000131038/1',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(14,'people/c7000000000000146876',1,'%EgUBAgkLLhoEAQIFByIMaNENd79tfhDd9UFYwU0bjr','Ahmet','Yılmaz',NULL,'Ms. Ahmet Yılmaz',NULL,'Ms.',NULL,NULL,NULL,NULL,NULL,NULL,'http://127.0.0.1:43593/default/4d',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(15,'people/c7000000000000154795',1,'%EgUBAgkLLhoEAQIFByIMvgp8e3cEaCpts-UklQaqE5','민준','김',NULL,'민준 김',NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,'http://127.0.0.1:43593/default/bbfc',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(16,'people/c7000000000000162714',1,'%EgUBAgkLLhoEAQIFByIMDgeLjQFLMmOkZfQbzwqjZl','François','Lefèvre',NULL,'François Lefèvre',NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,'http://127.0.0.1:43593/default/46',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(17,'people/c7000000000000170633',1,'%EgUBAgkLLhoEAQIFByIMXjr0OmmfHaT3H6wM861wIZ','Иван','Петров',NULL,'Иван Петров',NULL,NULL,NULL,NULL,NULL,NULL,'Allergic to nuts, shellfish.',NULL,'http://127.0.0.1:43593/default/418',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(18,'people/c7000000000000186471',1,'%EgUBAgkLLhoEAQIFByIMQt9hAcKWzvS9miuXGkwpgM','Liam','Johnson',NULL,'Liam Johnson','lia',NULL,NULL,'Globex, Inc.','Teacher',NULL,NULL,NULL,'http://127.0.0.1:43593/default/4c',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(19,'people/c7000000000000194390',1,'%EgUBAgkLLhoEAQIFByIMwQ3DaKNRTbbQA2uIhflhnr','Zoë','O''Connor','C.','Zoë C. O''Connor',NULL,NULL,NULL,NULL,NULL,'1950-06-02',NULL,NULL,'http://127.0.0.1:43593/default/5a',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(20,'people/c7000000000000202309',1,'%EgUBAgkLLhoEAQIFByIMBJfkwil-gdTXgNWB8_I4sL','Ahmet','Yılmaz',NULL,'Ahmet Yılmaz',NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,'http://127.0.0.1:43593/default/41',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(21,'people/c7000000000000210228',1,'%EgUBAgkLLhoEAQIFByIMkYi3H0xsIg_CWtV3bfgyks','Nguyễn','Văn An',NULL,'Nguyễn Văn An','an',NULL,NULL,NULL,NULL,'1981-08-23',NULL,NULL,'http://127.0.0.1:43593/default/4e',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(22,'people/c7000000000000218147',1,'%EgUBAgkLLhoEAQIFByIMWC-WJz53jQwkRl4qKqqYdU','Liam','Johnson',NULL,'Liam Johnson',NULL,NULL,NULL,NULL,NULL,NULL,NULL,NULL,'http://127.0.0.1:43593/default/4c',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(23,'people/c7000000000000226066',1,'%EgUBAgkLLhoEAQIFByIMCCvFVnXpzuCmJqVg4Vmqri','Søren','Kierkegård',NULL,'Søren Kierkegård',NULL,NULL,NULL,'Acme Widgets','Designer','1942-03-04',NULL,NULL,'http://127.0.0.1:43593/default/53',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(24,'people/c7000000000000233985',1,'%EgUBAgkLLhoEAQIFByIMFJUqC3e8QYfJRvzI1mWHL3','फ़ातिमा','शर्मा',NULL,'Dr. फ़ातिमा शर्मा',NULL,'Dr.',NULL,NULL,NULL,NULL,NULL,NULL,'http://127.0.0.1:43593/contact/ea31589d2866/c7000000000000233985/1',0,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(25,'AQMkADAwATM0MDAAMS1mYWtlAC0wMAoARgAAAU1rko8-ybinxq6HXY27L4m5nAAAA',2,'EQAAABYAAADhoNKhwNVZJP97yy1PK5X','Иван','Петров','E.','Иван E. Петров',NULL,NULL,NULL,NULL,NULL,NULL,replace('Met at the conference, 2019.\nLikes hiking, cycling and tea.','\n',char(10)),NULL,NULL,1,1,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(26,'AQMkADAwATM0MDAAMS1mYWtlAC0wMAoARgAAAd2VLEKkE8eYOvAMfJXKRVKAmAAAA',2,'EQAAABYAAADCd4nL3Hu579bCs2L0zFt','Chloé','Dubois',NULL,'Chloé Dubois','chl',NULL,NULL,NULL,NULL,'1972-08-21','',NULL,NULL,1,1,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(27,'AQMkADAwATM0MDAAMS1mYWtlAC0wMAoARgAAAiyUg3wkLdM64VpDAbEZS-MF4AAAA',2,'EQAAABYAAADja3KWN9LL27OV_MwqbQF','伟','王',NULL,'伟 王',NULL,NULL,NULL,NULL,NULL,NULL,'',NULL,NULL,1,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(28,'AQMkADAwATM0MDAAMS1mYWtlAC0wMAoARgAAAPbw3f4UNZJjtuFgoPjY4UybFAAAA',2,'EQAAABYAAAD9Fp09mHTbu2V1iHdzOd7','Liam','Johnson',NULL,'Liam Johnson','lia',NULL,NULL,NULL,NULL,NULL,'',NULL,NULL,1,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(29,'AQMkADAwATM0MDAAMS1mYWtlAC0wMAoARgAAAbjZhqo3hUD5YqD9ThfS8AgJnAAAA',2,'EQAAABYAAADp4XRX4NqGpXbRLq6mAdO','伟','王',NULL,'伟 王',NULL,NULL,NULL,NULL,NULL,NULL,'',NULL,NULL,1,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(30,'AQMkADAwATM0MDAAMS1mYWtlAC0wMAoARgAAAMmFu0UQcyV-uJPjdSiDo4kviAAAA',2,'EQAAABYAAADhVJIJ1YeGhipcvl4DAyC','민준','김','A.','민준 A. 김',NULL,NULL,NULL,NULL,NULL,NULL,'','https://www.example.com/~kim',NULL,1,0,1,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(31,'AQMkADAwATM0MDAAMS1mYWtlAC0wMAoARgAAA-CtIJCM__UiwfvbrR0KdxyW1AAAA',2,'EQAAABYAAADJ6HY2zVfkJwgOv4ibqVE','Liam','Johnson','O.','Liam O. Johnson',NULL,'Dr.',NULL,NULL,NULL,'1604-04-13','',NULL,NULL,1,0,1,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(32,'AQMkADAwATM0MDAAMS1mYWtlAC0wMAoARgAAApTCnK5YGXRIsMcoKsXOT5Yr8AAAA',2,'EQAAABYAAADUy9qqKeEGERdcnOlYD8f','太郎','山田',NULL,'太郎 山田',NULL,NULL,NULL,NULL,NULL,'1971-07-21','',NULL,NULL,1,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(33,'AQMkADAwATM0MDAAMS1mYWtlAC0wMAoARgAAA9ieJkCF9kPvqgMcifA9VtKk8AAAA',2,'EQAAABYAAADKrXHoxf-HDJOSjaJIhAN','Olivia','Smith',NULL,'Olivia Smith',NULL,NULL,NULL,'Northwind Traders','Nurse',NULL,'',NULL,NULL,1,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(34,'AQMkADAwATM0MDAAMS1mYWtlAC0wMAoARgAAASWVWELOj6YtrYKgzWoMX4NSfAAAA',2,'EQAAABYAAADyB-k4Dvu3p6LJ1xojBWI','太郎','山田',NULL,'太郎 山田',NULL,NULL,NULL,NULL,NULL,'1944-05-25','',NULL,NULL,1,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(35,'AQMkADAwATM0MDAAMS1mYWtlAC0wMAoARgAAAbE9EbiEPzp34lBC3MXzSNawCAAAA',2,'EQAAABYAAADhjjP-CWAa6mITsOzpmWo','伟','王',NULL,'伟 王',NULL,NULL,NULL,NULL,NULL,NULL,'',NULL,NULL,1,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
INSERT INTO Contact VALUES(36,'AQMkADAwATM0MDAAMS1mYWtlAC0wMAoARgAAA2Gz_R0qzLYopT8UtNy5dmodyAAAA',2,'EQAAABYAAADC8-mJ49Gfx-oQtBpzN6e','Ana','Silva',NULL,'Ana Silva',NULL,NULL,NULL,NULL,NULL,NULL,'',NULL,NULL,1,0,0,'2026-12-17 20:00:39','2026-12-17 20:00:39');
CREATE TABLE Emails (
  id         INTEGER PRIMARY KEY,
  contact_id INTEGER,
  email      TEXT,
  type       TEXT,
  is_primary INTEGER DEFAULT 0
);
INSERT INTO Emails VALUES(1,1,'liam.johnson1@gmail.com','other',1);
INSERT INTO Emails VALUES(2,3,'soren.kierkegard3@example.org','home',1);
INSERT INTO Emails VALUES(3,3,'soren.kierkegard31@example.org','home',0);
INSERT INTO Emails VALUES(4,3,'soren.kierkegard32@gmail.com','other',0);
INSERT INTO Emails VALUES(5,6,'olivia.smith6@mail.example.net','work',1);
INSERT INTO Emails VALUES(6,6,'olivia.smith61@mail.example.net','home',0);
INSERT INTO Emails VALUES(7,8,'noah.williams8@example.org','work',1);
INSERT INTO Emails VALUES(8,10,'lukasz.wisniewski10@hotmail.com','work',1);
INSERT INTO Emails VALUES(9,10,'lukasz.wisniewski101@outlook.com','work',0);
INSERT INTO Emails VALUES(10,10,'lukasz.wisniewski102@gmail.com','work',0);
INSERT INTO Emails VALUES(11,11,'olga.smirnova11@hotmail.com','home',1);
INSERT INTO Emails VALUES(12,11,'olga.smirnova111@yahoo.co.jp','other',0);
INSERT INTO Emails VALUES(13,12,'ivan.petrov12@web.example.de','other',1);
INSERT INTO Emails VALUES(14,13,'taro.yamada13@outlook.com','work',1);
INSERT INTO Emails VALUES(15,13,'taro.yamada131@mail.example.net','work',0);
INSERT INTO Emails VALUES(16,13,'taro.yamada132@yahoo.co.jp','home',0);
INSERT INTO Emails VALUES(17,14,'ahmet.yilmaz14@hotmail.com','other',1);
INSERT INTO Emails VALUES(18,14,'ahmet.yilmaz141@gmail.com','other',0);
INSERT INTO Emails VALUES(19,14,'ahmet.yilmaz142@example.org','other',0);
INSERT INTO Emails VALUES(20,16,'francois.lefevre16@mail.example.net','home',1);
INSERT INTO Emails VALUES(21,16,'francois.lefevre161@gmail.com','other',0);
INSERT INTO Emails VALUES(22,16,'francois.lefevre162@yahoo.co.jp','other',0);
INSERT INTO Emails VALUES(23,18,'liam.johnson18@outlook.com','home',1);
INSERT INTO Emails VALUES(24,19,'zoe.oconnor19@yahoo.co.jp','work',1);
INSERT INTO Emails VALUES(25,19,'zoe.oconnor191@mail.example.net','other',0);
INSERT INTO Emails VALUES(26,19,'zoe.oconnor192@web.example.de','home',0);
INSERT INTO Emails VALUES(27,20,'ahmet.yilmaz20@mail.example.net','work',1);
INSERT INTO Emails VALUES(28,20,'ahmet.yilmaz201@gmail.com','work',0);
INSERT INTO Emails VALUES(29,21,'an.nguyen21@yahoo.co.jp','home',1);
INSERT INTO Emails VALUES(30,21,'an.nguyen211@mail.example.net','home',0);
INSERT INTO Emails VALUES(31,24,'fatima.sharma24@example.org','work',1);
INSERT INTO Emails VALUES(32,24,'fatima.sharma241@outlook.com','other',0);
INSERT INTO Emails VALUES(33,24,'fatima.sharma242@example.org','other',0);
INSERT INTO Emails VALUES(34,26,'chloe.dubois2@example.org','',0);
INSERT INTO Emails VALUES(35,26,'chloe.dubois21@yahoo.co.jp','',0);
INSERT INTO Emails VALUES(36,27,'wei.wang3@hotmail.com','',0);
INSERT INTO Emails VALUES(37,27,'wei.wang31@yahoo.co.jp','',0);
INSERT INTO Emails VALUES(38,27,'wei.wang32@web.example.de','',0);
INSERT INTO Emails VALUES(39,28,'liam.johnson4@yahoo.co.jp','',0);
INSERT INTO Emails VALUES(40,28,'liam.johnson41@example.org','',0);
INSERT INTO Emails VALUES(41,28,'liam.johnson42@web.example.de','',0);
INSERT INTO Emails VALUES(42,29,'wei.wang5@yahoo.co.jp','',0);
INSERT INTO Emails VALUES(43,29,'wei.wang51@yahoo.co.jp','',0);
INSERT INTO Emails VALUES(44,30,'minjun.kim6@web.example.de','',0);
INSERT INTO Emails VALUES(45,33,'olivia.smith9@mail.example.net','',0);
INSERT INTO Emails VALUES(46,33,'olivia.smith91@web.example.de','',0);
INSERT INTO Emails VALUES(47,33,'olivia.smith92@hotmail.com','',0);
INSERT INTO Emails VALUES(48,34,'taro.yamada10@example.org','',0);
INSERT INTO Emails VALUES(49,34,'taro.yamada101@outlook.com','',0);
INSERT INTO Emails VALUES(50,34,'taro.yamada102@example.org','',0);
INSERT INTO Emails VALUES(51,35,'wei.wang3@hotmail.com','',0);
INSERT INTO Emails VALUES(52,35,'wei.wang31@yahoo.co.jp','',0);
INSERT INTO Emails VALUES(53,35,'wei.wang32@web.example.de','',0);
CREATE TABLE PhoneNumbers (
  id           INTEGER PRIMARY KEY,
  contact_id   INTEGER,
  phone_number TEXT,
  type         TEXT,
  is_primary   INTEGER DEFAULT 0
);
INSERT INTO PhoneNumbers VALUES(1,1,'(502) 398-480','home',1);
INSERT INTO PhoneNumbers VALUES(2,2,'+85 213 326 605','work',1);
INSERT INTO PhoneNumbers VALUES(3,3,'0891825300','other',1);
INSERT INTO PhoneNumbers VALUES(4,3,'(154) 422-560','work',0);
INSERT INTO PhoneNumbers VALUES(5,4,'0783773045','other',1);
INSERT INTO PhoneNumbers VALUES(6,4,'0475142050','mobile',0);
INSERT INTO PhoneNumbers VALUES(7,5,'0471088646','other',1);
INSERT INTO PhoneNumbers VALUES(8,5,'0157426400','mobile',0);
INSERT INTO PhoneNumbers VALUES(9,5,'(187) 690-541','mobile',0);
INSERT INTO PhoneNumbers VALUES(10,6,'0165527255','home',1);
INSERT INTO PhoneNumbers VALUES(11,6,'0781320969','other',0);
INSERT INTO PhoneNumbers VALUES(12,7,'0271327970','other',1);
INSERT INTO PhoneNumbers VALUES(13,7,'0594097222','home',0);
INSERT INTO PhoneNumbers VALUES(14,8,'0461046428','other',1);
INSERT INTO PhoneNumbers VALUES(15,9,'0215364954','work',1);
INSERT INTO PhoneNumbers VALUES(16,10,'(572) 119-589','mobile',1);
INSERT INTO PhoneNumbers VALUES(17,11,'(255) 870-986','work',1);
INSERT INTO PhoneNumbers VALUES(18,11,'0478280141','other',0);
INSERT INTO PhoneNumbers VALUES(19,12,'0284513999','work',1);
INSERT INTO PhoneNumbers VALUES(20,12,'+39 566 226 903','other',0);
INSERT INTO PhoneNumbers VALUES(21,13,'(167) 470-332','work',1);
INSERT INTO PhoneNumbers VALUES(22,13,'+47 525 825 529','work',0);
INSERT INTO PhoneNumbers VALUES(23,14,'(805) 993-171','work',1);
INSERT INTO PhoneNumbers VALUES(24,14,'0976457476','mobile',0);
INSERT INTO PhoneNumbers VALUES(25,15,'(454) 930-607','home',1);
INSERT INTO PhoneNumbers VALUES(26,15,'+88 965 109 700','work',0);
INSERT INTO PhoneNumbers VALUES(27,16,'(067) 723-863','other',1);
INSERT INTO PhoneNumbers VALUES(28,16,'0755729824','mobile',0);
INSERT INTO PhoneNumbers VALUES(29,17,'0559317177','work',1);
INSERT INTO PhoneNumbers VALUES(30,19,'(140) 978-369','mobile',1);
INSERT INTO PhoneNumbers VALUES(31,19,'(555) 802-000','mobile',0);
INSERT INTO PhoneNumbers VALUES(32,20,'(489) 006-480','work',1);
INSERT INTO PhoneNumbers VALUES(33,20,'(089) 993-163','work',0);
INSERT INTO PhoneNumbers VALUES(34,21,'(172) 939-387','home',1);
INSERT INTO PhoneNumbers VALUES(35,22,'+55 309 783 582','home',1);
INSERT INTO PhoneNumbers VALUES(36,22,'+31 875 114 566','mobile',0);
INSERT INTO PhoneNumbers VALUES(37,23,'(632) 172-811','home',1);
INSERT INTO PhoneNumbers VALUES(38,23,'(066) 746-199','home',0);
INSERT INTO PhoneNumbers VALUES(39,23,'(502) 180-097','other',0);
INSERT INTO PhoneNumbers VALUES(40,24,'+59 393 591 306','home',1);
INSERT INTO PhoneNumbers VALUES(41,24,'0639724210','other',0);
INSERT INTO PhoneNumbers VALUES(42,25,'+76 384 041 255','home',0);
INSERT INTO PhoneNumbers VALUES(43,25,'+30 631 931 979','home',0);
INSERT INTO PhoneNumbers VALUES(44,27,'0157585411','home',0);
INSERT INTO PhoneNumbers VALUES(45,28,'0268276303','mobilePhone',1);
INSERT INTO PhoneNumbers VALUES(46,29,'(650) 692-420','home',0);
INSERT INTO PhoneNumbers VALUES(47,31,'(431) 203-422','home',0);
INSERT INTO PhoneNumbers VALUES(48,32,'(413) 530-476','business',0);
INSERT INTO PhoneNumbers VALUES(49,32,'0716519376','business',0);
INSERT INTO PhoneNumbers VALUES(50,33,'+73 342 413 298','home',0);
INSERT INTO PhoneNumbers VALUES(51,35,'0157585411','home',0);
INSERT INTO PhoneNumbers VALUES(52,36,'(773) 976-972','mobilePhone',1);
INSERT INTO PhoneNumbers VALUES(53,36,'0633919301','home',0);
CREATE TABLE Addresses (
  id          INTEGER PRIMARY KEY,
  contact_id  INTEGER,
  street      TEXT,
  city        TEXT,
  state       TEXT,
  postal_code TEXT,
  country     TEXT,
  type        TEXT
);
INSERT INTO Addresses VALUES(1,1,'53 Park Avenue','Northgate',NULL,'56662','United States','home');
INSERT INTO Addresses VALUES(2,1,'40 Main Street','Lakeside','Region 2','22155','United States','work');
INSERT INTO Addresses VALUES(3,2,'190 Park Avenue','Riverton','Region 3','71436','Poland','home');
INSERT INTO Addresses VALUES(4,2,'199 Station Road','Northgate','Region 2','72480','Poland','work');
INSERT INTO Addresses VALUES(5,13,'189 Mill Way','Hillview',NULL,'34039','Japan','home');
INSERT INTO Addresses VALUES(6,13,'76 Park Avenue','Northgate',NULL,'95984','Japan','work');
INSERT INTO Addresses VALUES(7,17,'97 Station Road','Lakeside',NULL,'81568','Russia','home');
INSERT INTO Addresses VALUES(8,17,'146 Main Street','Riverton',NULL,'26644','Russia','work');
INSERT INTO Addresses VALUES(9,21,'113 Park Avenue','Hillview',NULL,'15765','Vietnam','home');
INSERT INTO Addresses VALUES(10,21,'162 Main Street','Northgate','Region 2','34037','Vietnam','work');
INSERT INTO Addresses VALUES(11,22,'160 Main Street','Riverton',NULL,'48191','United States','home');
INSERT INTO Addresses VALUES(12,22,'121 Main Street','Riverton',NULL,'28150','United States','work');
INSERT INTO Addresses VALUES(13,23,'110 Church Lane','Springfield','Region 8','20489','Denmark','home');
INSERT INTO Addresses VALUES(14,24,'18 Church Lane','Lakeside',NULL,'53020','India','home');
INSERT INTO Addresses VALUES(15,24,'188 Station Road','Riverton','Region 6','75146','India','work');
INSERT INTO Addresses VALUES(16,25,'165 Mill Way','Hillview','Region 3','17385','Russia','home');
INSERT INTO Addresses VALUES(17,25,'23 Church Lane','Riverton','Region 8','69626','Russia','business');
INSERT INTO Addresses VALUES(18,26,'62 Church Lane','Riverton',NULL,'95314','Belgium','home');
INSERT INTO Addresses VALUES(19,26,'149 Mill Way','Riverton','Region 8','97097','Belgium','business');
INSERT INTO Addresses VALUES(20,27,'112 Park Avenue','Northgate','Region 8','45801','China','home');
INSERT INTO Addresses VALUES(21,27,'101 Mill Way','Riverton',NULL,'87945','China','business');
INSERT INTO Addresses VALUES(22,29,'157 Mill Way','Oakdale',NULL,'12265','China','home');
INSERT INTO Addresses VALUES(23,29,'169 Mill Way','Springfield',NULL,'72010','China','business');
INSERT INTO Addresses VALUES(24,30,'41 Park Avenue','Riverton',NULL,'23660','South Korea','home');
INSERT INTO Addresses VALUES(25,30,'140 Mill Way','Riverton','Region 6','73028','South Korea','business');
INSERT INTO Addresses VALUES(26,31,'139 Church Lane','Riverton',NULL,'96480','United States','home');
INSERT INTO Addresses VALUES(27,35,'112 Park Avenue','Northgate','Region 8','45801','China','home');
INSERT INTO Addresses VALUES(28,35,'101 Mill Way','Riverton',NULL,'87945','China','business');
CREATE TABLE Labels (
  id         INTEGER PRIMARY KEY,
  contact_id INTEGER,
  label_name TEXT,
  source     TEXT
);
INSERT INTO Labels VALUES(1,1,'contactGroups/10000000002e9d','');
INSERT INTO Labels VALUES(2,3,'contactGroups/10000000002e9d','');
INSERT INTO Labels VALUES(3,5,'contactGroups/1000000000c948','');
INSERT INTO Labels VALUES(4,6,'contactGroups/10000000002e9d','');
INSERT INTO Labels VALUES(5,9,'contactGroups/100000000163f3','');
INSERT INTO Labels VALUES(6,14,'contactGroups/10000000021d8d','');
INSERT INTO Labels VALUES(7,18,'contactGroups/1000000002b838','');
INSERT INTO Labels VALUES(8,20,'contactGroups/1000000000c948','');
INSERT INTO Labels VALUES(9,21,'contactGroups/1000000000c948','');
INSERT INTO Labels VALUES(10,21,'contactGroups/100000000163f3','');
INSERT INTO Labels VALUES(11,22,'contactGroups/10000000002e9d','');
INSERT INTO Labels VALUES(12,24,'contactGroups/1000000002b838','');
INSERT INTO Labels VALUES(13,28,'1797537639635/VymjlVOGaq',NULL);
INSERT INTO Labels VALUES(14,28,'1797537639635/mnqlhQpZYa',NULL);
INSERT INTO Labels VALUES(15,32,'1797537639635/uKsPcNfPwK',NULL);
INSERT INTO Labels VALUES(16,32,'1797537639635/hkGqmGAsrx',NULL);
INSERT INTO Labels VALUES(17,33,'1797537639635/VymjlVOGaq',NULL);
INSERT INTO Labels VALUES(18,2,'contactGroups/1000000003afb0',NULL);
INSERT INTO Labels VALUES(19,3,'contactGroups/1000000003afb0',NULL);
INSERT INTO Labels VALUES(20,4,'contactGroups/1000000003afb0',NULL);
INSERT INTO Labels VALUES(21,26,'1797537639740/gYgwQwxTzN',NULL);
INSERT INTO Labels VALUES(22,27,'1797537639740/gYgwQwxTzN',NULL);
INSERT INTO Labels VALUES(23,28,'1797537639740/gYgwQwxTzN',NULL);
CREATE TABLE Groups (
  id           INTEGER PRIMARY KEY,
  api_group_id TEXT UNIQUE,
  account_id   INTEGER,
  name         TEXT,
  etag         TEXT,
  member_count INTEGER,
  updated_at   TEXT DEFAULT CURRENT_TIMESTAMP
);
INSERT INTO "Groups" VALUES(1,'contactGroups/starred',1,'Starred','YTK5cKpqXQq9VAq1ZiBq06b7',0,'2026-12-17 20:00:39');
INSERT INTO "Groups" VALUES(2,'contactGroups/10000000002e9d',1,'Football','YTdPNo4LRjIM2UiXCFrxhzhJ',4,'2026-12-17 20:00:39');
INSERT INTO "Groups" VALUES(3,'contactGroups/1000000000c948',1,'Family','YTMnCVTKLkq2hT-ETGVUKEZ6',3,'2026-12-17 20:00:39');
INSERT INTO "Groups" VALUES(4,'contactGroups/100000000163f3',1,'Book club','YTG7uTEEtMYZHUeMez5JW-V3',2,'2026-12-17 20:00:39');
INSERT INTO "Groups" VALUES(5,'contactGroups/10000000021d8d',1,'Work','YTSyvALPFnacXcaYJ6Hi6J-_',1,'2026-12-17 20:00:39');
INSERT INTO "Groups" VALUES(6,'contactGroups/1000000002b838',1,'Friends','YTaKOM1H-yU5-fErg-HT5mYu',2,'2026-12-17 20:00:39');
INSERT INTO "Groups" VALUES(7,'1797537639635/VymjlVOGaq',2,'Work',NULL,NULL,'2026-12-17 20:00:39');
INSERT INTO "Groups" VALUES(8,'1797537639635/mnqlhQpZYa',2,'Family',NULL,NULL,'2026-12-17 20:00:39');
INSERT INTO "Groups" VALUES(9,'1797537639635/uKsPcNfPwK',2,'Book club',NULL,NULL,'2026-12-17 20:00:39');
INSERT INTO "Groups" VALUES(10,'1797537639635/hkGqmGAsrx',2,'Friends',NULL,NULL,'2026-12-17 20:00:39');
INSERT INTO "Groups" VALUES(11,'contactGroups/1000000003afb0',1,'Fixture friends','YTuOQ94T3Iw4YArYjRAOuB84',0,'2026-12-17 20:00:39');
INSERT INTO "Groups" VALUES(12,'1797537639740/gYgwQwxTzN',2,'Fixture friends',NULL,NULL,'2026-12-17 20:00:39');
CREATE TABLE IgnoredContacts (
  id         INTEGER PRIMARY KEY,
  contact_id INTEGER,
  query_type INTEGER
);
INSERT INTO IgnoredContacts VALUES(1,14,1);
INSERT INTO IgnoredContacts VALUES(2,20,1);
INSERT INTO IgnoredContacts VALUES(3,1,11);
INSERT INTO IgnoredContacts VALUES(4,32,1);
INSERT INTO IgnoredContacts VALUES(5,34,1);
INSERT INTO IgnoredContacts VALUES(6,27,2);
INSERT INTO IgnoredContacts VALUES(7,35,2);
CREATE TABLE Setting (
  item  TEXT,
  value TEXT
);
INSERT INTO Setting VALUES('on_google_contact_groups','2026-12-17');
INSERT INTO Setting VALUES('setting','{"Conflicts":{"allow_prefix":["Dr","Prof","Dame"],"allow_suffix":["2nd","3rd","4th","5th","6th","BA","DDS","ESQ","I","II","III","IV","IX","Jr","Junior","MA","MD","MS","PhD","Sr","V","VI","VII","VIII","X"],"blank_name":true,"blank_space_in_first_name":true,"company_no_job_title":true,"duplicate_addresses_in_single_contact":true,"duplicate_contact":true,"duplicate_emails_in_multiple_contacts":true,"duplicate_emails_in_single_contact":true,"duplicate_name":true,"duplicate_phones_in_multiple_contacts":true,"duplicate_phones_in_single_contact":true,"empty_notes":true,"incomplete_name":true,"invalid_phone_or_email":true,"unusual_prefix":true,"unusual_suffix":true},"ExportFields":{"addresses":true,"birthday":true,"display_name":true,"emails":true,"first_name":true,"home_url":true,"job_title":true,"last_name":true,"middle_name":true,"nickname":true,"notes":false,"organization":true,"phones":true,"prefix":true,"suffix":true},"FullName":{"first_name":true,"last_name":true,"middle_name":true,"prefix":true,"suffix":false},"General":{"address_format":0,"default_account":2,"show_first_name":1}}');
CREATE TABLE ChangeLog (
  id         INTEGER PRIMARY KEY,
  contact_id INTEGER
);
CREATE TABLE SyncStatus (
  id         INTEGER PRIMARY KEY,
  contact_id INTEGER
);
ANALYZE sqlite_schema;
INSERT INTO sqlite_stat1 VALUES('Contact','idx_contact_account','50000 25000 12500');
INSERT INTO sqlite_stat1 VALUES('Contact','sqlite_autoindex_Contact_1','50000 1');
INSERT INTO sqlite_stat1 VALUES('Emails','idx_emails_contact','75000 2');
INSERT INTO sqlite_stat1 VALUES('PhoneNumbers','idx_phones_contact','75000 2');
INSERT INTO sqlite_stat1 VALUES('Addresses','idx_addresses_contact','30000 1');
INSERT INTO sqlite_stat1 VALUES('Labels','idx_labels_contact','60000 2');
INSERT INTO sqlite_stat1 VALUES('Labels','idx_labels_name','60000 2000');
INSERT INTO sqlite_stat1 VALUES('IgnoredContacts','idx_ignored_type_contact','1000 100 1');
INSERT INTO sqlite_stat1 VALUES('ChangeLog','idx_changelog_contact','100 1');
INSERT INTO sqlite_stat1 VALUES('SyncStatus','idx_syncstatus_contact','100 1');
INSERT INTO sqlite_stat1 VALUES('Groups','sqlite_autoindex_Groups_1','200 1');
INSERT INTO sqlite_stat1 VALUES('Groups','idx_groups_account','200 50');
INSERT INTO sqlite_stat1 VALUES('Setting','idx_setting_item','2 1');
DELETE FROM sqlite_sequence;
INSERT INTO sqlite_sequence VALUES('Account',2);
INSERT INTO sqlite_sequence VALUES('Contact',36);
CREATE INDEX idx_emails_contact       ON Emails(contact_id);
CREATE INDEX idx_phones_contact       ON PhoneNumbers(contact_id);
CREATE INDEX idx_addresses_contact    ON Addresses(contact_id);
CREATE INDEX idx_labels_contact       ON Labels(contact_id);
CREATE INDEX idx_labels_name          ON Labels(label_name);
CREATE INDEX idx_ignored_type_contact ON IgnoredContacts(query_type, contact_id);
CREATE INDEX idx_changelog_contact    ON ChangeLog(contact_id);
CREATE INDEX idx_syncstatus_contact   ON SyncStatus(contact_id);
CREATE INDEX idx_contact_account      ON Contact(account_id, is_deleted);
CREATE INDEX idx_groups_account       ON Groups(account_id);
CREATE INDEX idx_setting_item         ON Setting(item);
CREATE TRIGGER trg_contact_delete AFTER DELETE ON Contact
BEGIN
  DELETE FROM Emails          WHERE contact_id = OLD.id;
  DELETE FROM PhoneNumbers    WHERE contact_id = OLD.id;
  DELETE FROM Addresses       WHERE contact_id = OLD.id;
  DELETE FROM Labels          WHERE contact_id = OLD.id;
  DELETE FROM IgnoredContacts WHERE contact_id = OLD.id;
  DELETE FROM ChangeLog       WHERE contact_id = OLD.id;
  DELETE FROM SyncStatus      WHERE contact_id = OLD.id;
END;
COMMIT;
