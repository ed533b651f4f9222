<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>AboutFrame</name>
    <message>
        <source>About</source>
        <comment>caption</comment>
        <translation>О программе</translation>
    </message>
    <message>
        <source>ABOUT</source>
        <comment>short caption</comment>
        <translation>ИНФО</translation>
    </message>
    <message>
        <source>About KeloMobile</source>
        <translation>О программе</translation>
    </message>
</context>
<context>
    <name>AboutWidget</name>
    <message>
        <source>Database</source>
        <translation>База данных</translation>
    </message>
    <message>
        <source>%1 (%2, v%3)</source>
        <comment>database</comment>
        <translation>%1 (%2, v%3)</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>Сайт</translation>
    </message>
    <message>
        <source>https://www.corvale.com/</source>
        <translation>https://www.corvale.com/</translation>
    </message>
    <message>
        <source>E-mail</source>
        <translation>Эл. почта</translation>
    </message>
    <message>
        <source>support@corvale.com</source>
        <translation>support@corvale.com</translation>
    </message>
    <message>
        <source>Pelloran</source>
        <translation>Pelloran</translation>
    </message>
    <message>
        <source>Corvale mobile</source>
        <translation>Corvale mobile</translation>
    </message>
</context>
<context>
    <name>ActiveObjectEditFrame</name>
    <message>
        <source>Save</source>
        <comment>caption</comment>
        <translation>Сохранить</translation>
    </message>
    <message>
        <source>SAVE</source>
        <comment>short caption</comment>
        <translation>СОХРАНИТЬ</translation>
    </message>
</context>
<context>
    <name>CartoObjectStoppingPlatform</name>
    <message>
        <source>metro</source>
        <translation>метро</translation>
    </message>
    <message>
        <source>stop</source>
        <translation>остановка</translation>
    </message>
    <message>
        <source>st.</source>
        <translation>ост.</translation>
    </message>
</context>
<context>
    <name>Cartography::CalloutGraphicsAddressElem</name>
    <message>
        <source>organization</source>
        <comment>1</comment>
        <translation>организация</translation>
    </message>
    <message>
        <source>organizations</source>
        <comment>1&lt;&amp;&amp;&lt;5</comment>
        <translation>организации</translation>
    </message>
    <message>
        <source>organizations</source>
        <comment>&gt;9</comment>
        <translation>организаций</translation>
    </message>
    <message>
        <source>%1 %2 in building</source>
        <translation>%1 %2 в здании</translation>
    </message>
</context>
<context>
    <name>Cartography::CartoSettingsWidget</name>
    <message>
        <source>Scaling the Speed and Map Rotation</source>
        <translation>Масштабирование по скорости и поворот карты</translation>
    </message>
    <message>
        <source>Automatic scaling</source>
        <translation>Автоматическое масштабирование</translation>
    </message>
    <message>
        <source>Orientation by Direction</source>
        <translation>Ориентация по направлению движения</translation>
    </message>
    <message>
        <source>Map mode</source>
        <translation>Режим карты</translation>
    </message>
    <message>
        <source>3D</source>
        <translation>3D</translation>
    </message>
    <message>
        <source>2D</source>
        <translation>2D</translation>
    </message>
</context>
<context>
    <name>Cartography::CartoViewCallout</name>
    <message>
        <source>Go to</source>
        <comment>caption</comment>
        <translation>Перейти</translation>
    </message>
    <message>
        <source>GO TO</source>
        <comment>short caption</comment>
        <translation>ПЕРЕЙТИ</translation>
    </message>
</context>
<context>
    <name>Cartography::CartoViewCalloutSpace</name>
    <message>
        <source>Drag this to new place</source>
        <translation>Перетащите на новое место</translation>
    </message>
</context>
<context>
    <name>Cartography::CartoViewFrame</name>
    <message>
        <source>Carto</source>
        <translation>Карта</translation>
    </message>
    <message>
        <source>CARTO</source>
        <translation>КАРТА</translation>
    </message>
    <message>
        <source>Unknown city</source>
        <translation>Неизвестный город</translation>
    </message>
    <message>
        <source>Load map failed.</source>
        <translation>Не удалось загрузить карту.</translation>
    </message>
    <message>
        <source>Position is out of the map.</source>
        <translation>Местоположение за пределами карты.</translation>
    </message>
    <message>
        <source>Show all map</source>
        <translation>Показать всю карту</translation>
    </message>
    <message>
        <source>ALL MAP</source>
        <translation>ВСЯ КАРТА</translation>
    </message>
    <message>
        <source>Clear markers on map</source>
        <translation>Убрать отметки с карты</translation>
    </message>
    <message>
        <source>CLEAR</source>
        <translation>ОЧИСТИТЬ</translation>
    </message>
    <message>
        <source>Add Bookmark</source>
        <translation>Добавить закладку</translation>
    </message>
    <message>
        <source>ADD BOOKMARK</source>
        <translation>В ЗАКЛАДКИ</translation>
    </message>
    <message>
        <source>Search nearby</source>
        <translation>Искать рядом</translation>
    </message>
    <message>
        <source>SEARCH NEARBY</source>
        <translation>ИСКАТЬ РЯДОМ</translation>
    </message>
</context>
<context>
    <name>Cartography::CartoViewPointContext</name>
    <message>
        <source>unknown</source>
        <translation>неизвестно</translation>
    </message>
</context>
<context>
    <name>Cartography::ContextPointWhoIsHereItem</name>
    <message>
        <source>Who is here?</source>
        <translation>Кто здесь?</translation>
    </message>
</context>
<context>
    <name>Cartography::GraphicsStoppingPlatformListPanel</name>
    <message>
        <source>Routes: %1</source>
        <translation>Маршруты: %1</translation>
    </message>
</context>
<context>
    <name>Cartography::LayersFrame</name>
    <message>
        <source>Map object layers</source>
        <translation>Слои объектов карты</translation>
    </message>
    <message>
        <source>LAYERS</source>
        <translation>СЛОИ</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>Cartography::PublicTransportPlatformFrame</name>
    <message>
        <source>Station</source>
        <translation>Остановка</translation>
    </message>
</context>
<context>
    <name>Cartography::PublicTransportPlatformWidget</name>
    <message>
        <source>route</source>
        <comment>1</comment>
        <translation>маршрут</translation>
    </message>
    <message>
        <source>routes</source>
        <comment>1&lt;&amp;&amp;&lt;5</comment>
        <translation>маршрута</translation>
    </message>
    <message>
        <source>routes</source>
        <comment>&gt;9</comment>
        <translation>маршрутов</translation>
    </message>
    <message>
        <source>%1 %2 public transports</source>
        <translation>%1 %2 общественного транспорта</translation>
    </message>
    <message>
        <source>Show on map</source>
        <translation>Показать на карте</translation>
    </message>
</context>
<context>
    <name>CityChoiceFrame</name>
    <message>
        <source>Exit</source>
        <comment>caption</comment>
        <translation>Выход</translation>
    </message>
    <message>
        <source>EXIT</source>
        <comment>short caption</comment>
        <translation>ВЫХОД</translation>
    </message>
    <message>
        <source>City select</source>
        <translation>Выбор города</translation>
    </message>
</context>
<context>
    <name>CityChoiceWidget</name>
    <message>
        <source>The file damaged</source>
        <translation>Файл повреждён</translation>
    </message>
    <message>
        <source>Requires a more recent data file version.</source>
        <translation>Нужна более новая версия файла данных.</translation>
    </message>
    <message>
        <source>Requires a more recent program version.</source>
        <translation>Нужна более новая версия программы.</translation>
    </message>
    <message>
        <source>The file is for another platform.</source>
        <translation>Файл предназначен для другой платформы.</translation>
    </message>
    <message>
        <source>Select from file</source>
        <translation>Выбрать файл</translation>
    </message>
    <message>
        <source>City choice</source>
        <translation>Выбор города</translation>
    </message>
    <message>
        <source>Validating</source>
        <translation>Проверка</translation>
    </message>
    <message>
        <source>Open KeloMobile map</source>
        <translation>Открыть карту</translation>
    </message>
    <message>
        <source>No city files found.</source>
        <translation>Файлы городов не найдены.</translation>
    </message>
    <message>
        <source>No city files (*.nvdat) found in %1.</source>
        <translation>Файлы городов (*.nvdat) не найдены в %1.</translation>
    </message>
</context>
<context>
    <name>ComplexGroupFrame</name>
    <message>
        <source>Objects</source>
        <translation>Объекты</translation>
    </message>
</context>
<context>
    <name>Core::PackageManager</name>
    <message>
        <source>Shell</source>
        <translation>Программа</translation>
    </message>
    <message>
        <source>City database</source>
        <translation>База города</translation>
    </message>
    <message>
        <source>Invalid package info</source>
        <translation>Неверное описание пакета</translation>
    </message>
    <message>
        <source>Invalid requirement name: %1</source>
        <comment>CheckRequirements</comment>
        <translation>Неверное имя требования: %1</translation>
    </message>
    <message>
        <source>Unresolved requirement version: %1: %2</source>
        <comment>CheckRequirements</comment>
        <translation>Не выполнено требование к версии: %1: %2</translation>
    </message>
    <message>
        <source>Unresolved requirement: %1</source>
        <comment>CheckRequirements</comment>
        <translation>Не выполнено требование: %1</translation>
    </message>
</context>
<context>
    <name>DirectoriesFrame</name>
    <message>
        <source>Folders</source>
        <comment>caption</comment>
        <translation>Папки</translation>
    </message>
    <message>
        <source>FOLDERS</source>
        <comment>short caption</comment>
        <translation>ПАПКИ</translation>
    </message>
    <message>
        <source>Folders</source>
        <translation>Папки</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>Directory::AdvertisingArticleWidget</name>
    <message>
        <source>The information from the owner</source>
        <translation>Информация от владельца</translation>
    </message>
</context>
<context>
    <name>Directory::DiscountWidget</name>
    <message>
        <source>Conditions:</source>
        <translation>Условия:</translation>
    </message>
    <message>
        <source>Promocode:</source>
        <translation>Промокод:</translation>
    </message>
    <message>
        <source>Actual:</source>
        <translation>Действует:</translation>
    </message>
    <message>
        <source>Corvale not responsible for the accuracy of information provided by the advertiser.</source>
        <translation>Corvale не отвечает за точность сведений, предоставленных рекламодателем.</translation>
    </message>
    <message>
        <source>d/MM/yyyy</source>
        <comment>DiscountWidget</comment>
        <translation>dd.MM.yyyy</translation>
    </message>
    <message>
        <source>in </source>
        <comment>DiscountWidget</comment>
        <translation>с </translation>
    </message>
    <message>
        <source>to </source>
        <comment>DiscountWidget</comment>
        <translation>по </translation>
    </message>
</context>
<context>
    <name>Directory::MapElementOrganization</name>
    <message>
        <source>Organizations</source>
        <translation>Организации</translation>
    </message>
</context>
<context>
    <name>Directory::MapElementRoute</name>
    <message>
        <source>Public transport routes</source>
        <translation>Маршруты транспорта</translation>
    </message>
</context>
<context>
    <name>Directory::OrganizationFilialContactWidget</name>
    <message>
        <source>add.</source>
        <translation>доб.</translation>
    </message>
</context>
<context>
    <name>Directory::OrganizationFilialFrame</name>
    <message>
        <source>Send as SMS</source>
        <comment>caption</comment>
        <translation>Отправить по SMS</translation>
    </message>
    <message>
        <source>SEND AS SMS</source>
        <comment>short caption</comment>
        <translation>ПО SMS</translation>
    </message>
    <message>
        <source>Add Bookmark</source>
        <comment>caption</comment>
        <translation>Добавить в закладки</translation>
    </message>
    <message>
        <source>ADD BOOKMARK</source>
        <comment>short caption</comment>
        <translation>ЗАКЛАДКА</translation>
    </message>
</context>
<context>
    <name>Directory::OrganizationFilialListFrame</name>
    <message>
        <source>Show On Map</source>
        <comment>caption</comment>
        <translation>Показать на карте</translation>
    </message>
    <message>
        <source>SHOW ON MAP</source>
        <comment>short caption</comment>
        <translation>КАРТА</translation>
    </message>
    <message>
        <source>Filials</source>
        <translation>Филиалы</translation>
    </message>
</context>
<context>
    <name>Directory::OrganizationFilialListWidget</name>
    <message>
        <source>Specify result</source>
        <translation>Уточнить результат</translation>
    </message>
    <message>
        <source>No items meet your criteria found. Try to relax your search settings.</source>
        <translation>Ничего не найдено. Попробуйте ослабить условия поиска.</translation>
    </message>
</context>
<context>
    <name>Directory::OrganizationFilialWidget</name>
    <message>
        <source>The information from the owner</source>
        <translation>Информация от владельца</translation>
    </message>
    <message>
        <source>Company information</source>
        <translation>О компании</translation>
    </message>
    <message>
        <source>Description</source>
        <translation>Описание</translation>
    </message>
    <message>
        <source>see also</source>
        <translation>см. также</translation>
    </message>
    <message>
        <source>Payment methods</source>
        <translation>Способы оплаты</translation>
    </message>
    <message>
        <source>Show all branches</source>
        <translation>Все филиалы</translation>
    </message>
</context>
<context>
    <name>Directory::OrganizationListFrame</name>
    <message>
        <source>Show On Map</source>
        <comment>caption</comment>
        <translation>Показать на карте</translation>
    </message>
    <message>
        <source>SHOW ON MAP</source>
        <comment>short caption</comment>
        <translation>КАРТА</translation>
    </message>
</context>
<context>
    <name>Directory::OrganizationListWidget</name>
    <message>
        <source>Specify result</source>
        <translation>Уточнить результат</translation>
    </message>
    <message>
        <source>No items meet your criteria found. Try to relax your search settings.</source>
        <translation>Ничего не найдено. Попробуйте ослабить условия поиска.</translation>
    </message>
</context>
<context>
    <name>Directory::OrganizationPanel</name>
    <message numerus="yes">
        <source>Filials count: %n</source>
        <translation>
            <numerusform>%n филиал</numerusform>
            <numerusform>%n филиала</numerusform>
            <numerusform>%n филиалов</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>Directory::PublicTransportRouteFrame</name>
    <message>
        <source>Route</source>
        <translation>Маршрут</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Действия</translation>
    </message>
</context>
<context>
    <name>Directory::PublicTransportRouteWidget</name>
    <message>
        <source>RouteFrame</source>
        <translation>Маршрут</translation>
    </message>
    <message>
        <source>Show on map</source>
        <translation>Показать на карте</translation>
    </message>
    <message>
        <source>Reverse</source>
        <translation>Обратно</translation>
    </message>
</context>
<context>
    <name>Directory::PublicTransportStationFrame</name>
    <message>
        <source>Station</source>
        <translation>Остановка</translation>
    </message>
</context>
<context>
    <name>Directory::PublicTransportStationWidget</name>
    <message numerus="yes">
        <source>%n public transports</source>
        <translation>
            <numerusform>%n маршрут</numerusform>
            <numerusform>%n маршрута</numerusform>
            <numerusform>%n маршрутов</numerusform>
        </translation>
    </message>
    <message>
        <source>Show on map</source>
        <translation>Показать на карте</translation>
    </message>
</context>
<context>
    <name>Directory::Rubric0Frame</name>
    <message>
        <source>Directory</source>
        <comment>caption</comment>
        <translation>Каталог</translation>
    </message>
    <message>
        <source>DIRECTORY</source>
        <comment>short caption</comment>
        <translation>КАТАЛОГ</translation>
    </message>
</context>
<context>
    <name>Directory::ShowIntermediateStationsButton</name>
    <message>
        <source>Show intermediate stations</source>
        <translation>Показать промежуточные остановки</translation>
    </message>
    <message>
        <source>Hide intermediate stations</source>
        <translation>Скрыть промежуточные остановки</translation>
    </message>
</context>
<context>
    <name>Directory::SpecifyFilterFrame</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Specify result</source>
        <translation>Уточнить результат</translation>
    </message>
</context>
<context>
    <name>Directory::SpecifyFilterWidget</name>
    <message>
        <source>Sorting</source>
        <translation>Сортировка</translation>
    </message>
    <message>
        <source>Sort by name A-Z</source>
        <translation>По названию, А–Я</translation>
    </message>
    <message>
        <source>Sort by range</source>
        <translation>По расстоянию</translation>
    </message>
    <message>
        <source>Filters</source>
        <translation>Фильтры</translation>
    </message>
</context>
<context>
    <name>Directory::WorkTimeLongPanelDays</name>
    <message>
        <source>Mo</source>
        <translation>Пн</translation>
    </message>
    <message>
        <source>Tu</source>
        <translation>Вт</translation>
    </message>
    <message>
        <source>We</source>
        <translation>Ср</translation>
    </message>
    <message>
        <source>Th</source>
        <translation>Чт</translation>
    </message>
    <message>
        <source>Fr</source>
        <translation>Пт</translation>
    </message>
    <message>
        <source>Sa</source>
        <translation>Сб</translation>
    </message>
    <message>
        <source>Su</source>
        <translation>Вс</translation>
    </message>
</context>
<context>
    <name>Directory::WorkTimeLongPanelTime</name>
    <message>
        <source>day off</source>
        <translation>выходной</translation>
    </message>
    <message>
        <source>all day round</source>
        <translation>круглосуточно</translation>
    </message>
</context>
<context>
    <name>DirsWidget</name>
    <message>
        <source>Home folder</source>
        <translation>Домашняя папка</translation>
    </message>
    <message>
        <source>City folder</source>
        <translation>Папка городов</translation>
    </message>
    <message>
        <source>Temp folder</source>
        <translation>Временная папка</translation>
    </message>
    <message>
        <source>Select home folder</source>
        <translation>Домашняя папка</translation>
    </message>
    <message>
        <source>Select city folder</source>
        <translation>Папка городов</translation>
    </message>
    <message>
        <source>Select temp folder</source>
        <translation>Временная папка</translation>
    </message>
</context>
<context>
    <name>DistanceToText</name>
    <message>
        <source>near</source>
        <translation>рядом</translation>
    </message>
    <message>
        <source>m</source>
        <translation>м</translation>
    </message>
    <message>
        <source>km</source>
        <translation>км</translation>
    </message>
</context>
<context>
    <name>FrameContextPanel</name>
    <message>
        <source>MENU</source>
        <translation>МЕНЮ</translation>
    </message>
    <message>
        <source>BACK</source>
        <translation>НАЗАД</translation>
    </message>
    <message>
        <source>Minimize</source>
        <translation>Свернуть</translation>
    </message>
</context>
<context>
    <name>GeocodedName</name>
    <message>
        <source>%1 %2</source>
        <translation>%1 %2</translation>
    </message>
</context>
<context>
    <name>GraphicsFilterList</name>
    <message>
        <source>Reset all filters</source>
        <translation>Сбросить все фильтры</translation>
    </message>
</context>
<context>
    <name>KeyboardSettingsWidget</name>
    <message>
        <source>Keyboard</source>
        <translation>Клавиатура</translation>
    </message>
    <message>
        <source>Use system</source>
        <translation>Системная</translation>
    </message>
</context>
<context>
    <name>Locale</name>
    <message>
        <source>January</source>
        <comment>Nominative</comment>
        <translation>Январь</translation>
    </message>
    <message>
        <source>February</source>
        <comment>Nominative</comment>
        <translation>Февраль</translation>
    </message>
    <message>
        <source>March</source>
        <comment>Nominative</comment>
        <translation>Март</translation>
    </message>
    <message>
        <source>April</source>
        <comment>Nominative</comment>
        <translation>Апрель</translation>
    </message>
    <message>
        <source>May</source>
        <comment>Nominative</comment>
        <translation>Май</translation>
    </message>
    <message>
        <source>June</source>
        <comment>Nominative</comment>
        <translation>Июнь</translation>
    </message>
    <message>
        <source>July</source>
        <comment>Nominative</comment>
        <translation>Июль</translation>
    </message>
    <message>
        <source>August</source>
        <comment>Nominative</comment>
        <translation>Август</translation>
    </message>
    <message>
        <source>September</source>
        <comment>Nominative</comment>
        <translation>Сентябрь</translation>
    </message>
    <message>
        <source>October</source>
        <comment>Nominative</comment>
        <translation>Октябрь</translation>
    </message>
    <message>
        <source>November</source>
        <comment>Nominative</comment>
        <translation>Ноябрь</translation>
    </message>
    <message>
        <source>December</source>
        <comment>Nominative</comment>
        <translation>Декабрь</translation>
    </message>
    <message>
        <source>MO</source>
        <comment>2-letter week day name</comment>
        <translation>ПН</translation>
    </message>
    <message>
        <source>TU</source>
        <comment>2-letter week day name</comment>
        <translation>ВТ</translation>
    </message>
    <message>
        <source>WE</source>
        <comment>2-letter week day name</comment>
        <translation>СР</translation>
    </message>
    <message>
        <source>TH</source>
        <comment>2-letter week day name</comment>
        <translation>ЧТ</translation>
    </message>
    <message>
        <source>FR</source>
        <comment>2-letter week day name</comment>
        <translation>ПТ</translation>
    </message>
    <message>
        <source>SA</source>
        <comment>2-letter week day name</comment>
        <translation>СБ</translation>
    </message>
    <message>
        <source>SU</source>
        <comment>2-letter week day name</comment>
        <translation>ВС</translation>
    </message>
    <message>
        <source>%1 %2</source>
        <comment>Date formatter (%1 = month (full word), %2 = year</comment>
        <translation>%1 %2</translation>
    </message>
    <message>
        <source>b</source>
        <comment>Data size to string suffix</comment>
        <translation>Б</translation>
    </message>
    <message>
        <source>Kb</source>
        <comment>Data size to string suffix</comment>
        <translation>КБ</translation>
    </message>
    <message>
        <source>Mb</source>
        <comment>Data size to string suffix</comment>
        <translation>МБ</translation>
    </message>
    <message>
        <source>Gb</source>
        <comment>Data size to string suffix</comment>
        <translation>ГБ</translation>
    </message>
    <message>
        <source>%1.%2 %3</source>
        <comment>Data size format with suffix</comment>
        <translation>%1,%2 %3</translation>
    </message>
</context>
<context>
    <name>Location::CorvaleLocationService</name>
    <message>
        <source>Determine your location</source>
        <translation>Определение вашего местоположения</translation>
    </message>
</context>
<context>
    <name>Location::DetermineLocDlg</name>
    <message>
        <source>Find nearby</source>
        <translation>Найти рядом</translation>
    </message>
    <message>
        <source>Determining your location...</source>
        <translation>Определяется ваше местоположение...</translation>
    </message>
    <message>
        <source>Your location is determined with poor accuracy.</source>
        <translation>Ваше местоположение определено с низкой точностью.</translation>
    </message>
    <message>
        <source>Unable to determine your location.</source>
        <translation>Не удалось определить ваше местоположение.</translation>
    </message>
    <message>
        <source>Please try to enable GPS and search again.</source>
        <translation>Попробуйте включить GPS и повторить поиск.</translation>
    </message>
    <message>
        <source>SETUP GPS</source>
        <translation>НАСТРОИТЬ GPS</translation>
    </message>
</context>
<context>
    <name>Location::FollowModeDriver</name>
    <message>
        <source>Trying positioning...</source>
        <translation>Определение местоположения...</translation>
    </message>
    <message>
        <source>Location found by cell towers or WiFi.</source>
        <translation>Местоположение найдено по сотовым вышкам или Wi-Fi.</translation>
    </message>
    <message>
        <source>Location found.</source>
        <translation>Местоположение найдено.</translation>
    </message>
    <message>
        <source>Could not start GPS reciever. Please check program settings, Navigation section.</source>
        <translation>Не удалось включить GPS-приёмник. Проверьте настройки программы, раздел «Навигация».</translation>
    </message>
    <message>
        <source>Could not find your location.</source>
        <translation>Не удалось определить местоположение.</translation>
    </message>
</context>
<context>
    <name>Location::LocationService</name>
    <message>
        <source>Where am I?</source>
        <comment>caption</comment>
        <translation>Где я?</translation>
    </message>
    <message>
        <source>WHERE AM I?</source>
        <comment>short caption</comment>
        <translation>ГДЕ Я?</translation>
    </message>
</context>
<context>
    <name>Location::LocationSettingsWidget</name>
    <message>
        <source>GPS Receiver Configurations</source>
        <translation>Настройки GPS-приёмника</translation>
    </message>
    <message>
        <source>Automatic tuning</source>
        <translation>Автоматическая настройка</translation>
    </message>
    <message>
        <source>Port
</source>
        <translation>Порт
</translation>
    </message>
    <message>
        <source>Baud rate
</source>
        <translation>Скорость
</translation>
    </message>
    <message>
        <source>GPS receiver</source>
        <translation>GPS-приёмник</translation>
    </message>
</context>
<context>
    <name>MainMenuFrame</name>
    <message>
        <source>Minimize</source>
        <comment>caption</comment>
        <translation>Свернуть</translation>
    </message>
    <message>
        <source>MINIMIZE</source>
        <comment>short caption</comment>
        <translation>СВЕРНУТЬ</translation>
    </message>
    <message>
        <source>Close</source>
        <comment>caption</comment>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>CLOSE</source>
        <comment>short caption</comment>
        <translation>ЗАКРЫТЬ</translation>
    </message>
    <message>
        <source>EXIT</source>
        <translation>ВЫХОД</translation>
    </message>
</context>
<context>
    <name>MainSceneViewManager</name>
    <message>
        <source>Main Menu [3]</source>
        <comment>caption</comment>
        <translation>Главное меню [3]</translation>
    </message>
    <message>
        <source>MAIN MENU</source>
        <comment>short caption</comment>
        <translation>ГЛАВНАЯ</translation>
    </message>
</context>
<context>
    <name>Mine::BookmarkManager</name>
    <message>
        <source>You don&apos;t have any bookmarks at the moment.</source>
        <translation>Закладок пока нет.</translation>
    </message>
    <message>
        <source>What is a bookmark?</source>
        <translation>Что такое закладка?</translation>
    </message>
    <message>
        <source>You can add bookmark to any object on the map or any organization in the directory. To do this:</source>
        <translation>Закладку можно добавить к любому объекту на карте или к любой организации в каталоге. Для этого:</translation>
    </message>
    <message>
        <source>1. Open the map or directory</source>
        <translation>1. Откройте карту или каталог</translation>
    </message>
    <message>
        <source>2. Select the object or organization you wish to bookmark</source>
        <translation>2. Выберите объект или организацию</translation>
    </message>
    <message>
        <source>3. Open the &quot;Actions&quot; menu for organization or &quot;Point Context&quot; menu for map objects </source>
        <translation>3. Откройте меню «Действия» организации или контекстное меню точки на карте </translation>
    </message>
    <message>
        <source>4. Select &quot;Add bookmark&quot;.</source>
        <translation>4. Выберите «Добавить в закладки».</translation>
    </message>
    <message>
        <source>Bookmark</source>
        <comment>caption</comment>
        <translation>Закладка</translation>
    </message>
    <message>
        <source>BOOKMARK</source>
        <comment>short caption</comment>
        <translation>ЗАКЛАДКА</translation>
    </message>
    <message>
        <source>Bookmarks</source>
        <translation>Закладки</translation>
    </message>
    <message>
        <source>Remove bookmarks</source>
        <translation>Удалить закладки</translation>
    </message>
    <message>
        <source>The bookmark could not be saved.</source>
        <translation>Не удалось сохранить закладку.</translation>
    </message>
</context>
<context>
    <name>Mine::GeneralSettingsFrame</name>
    <message>
        <source>General</source>
        <comment>caption</comment>
        <translation>Общие</translation>
    </message>
    <message>
        <source>GENERAL</source>
        <comment>short caption</comment>
        <translation>ОБЩИЕ</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Общие</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>Mine::MapAndNavigationSettingsFrame</name>
    <message>
        <source>Map and Navigation</source>
        <comment>caption</comment>
        <translation>Карта и навигация</translation>
    </message>
    <message>
        <source>MAP AND NAVIGATION</source>
        <comment>short caption</comment>
        <translation>НАВИГАЦИЯ</translation>
    </message>
    <message>
        <source>Map and Navigation</source>
        <translation>Карта и навигация</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>MineFrame</name>
    <message>
        <source>Mine</source>
        <comment>caption</comment>
        <translation>Моё</translation>
    </message>
    <message>
        <source>MINE</source>
        <comment>short caption</comment>
        <translation>МОЁ</translation>
    </message>
    <message>
        <source>Mine</source>
        <translation>Моё</translation>
    </message>
</context>
<context>
    <name>MineItemsFrame</name>
    <message>
        <source>Remove</source>
        <comment>caption</comment>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>REMOVE</source>
        <comment>short caption</comment>
        <translation>УДАЛИТЬ</translation>
    </message>
</context>
<context>
    <name>MineRemoveFrame</name>
    <message>
        <source>Remove</source>
        <comment>caption</comment>
        <translation>Удалить</translation>
    </message>
    <message>
        <source>REMOVE</source>
        <comment>short caption</comment>
        <translation>УДАЛИТЬ</translation>
    </message>
</context>
<context>
    <name>ModalDialogBase</name>
    <message>
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Apply</source>
        <translation>Готово</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>This action is not available here.</source>
        <translation>Здесь это действие недоступно.</translation>
    </message>
</context>
<context>
    <name>Network::CityLoadFrame</name>
    <message>
        <source>Update Cities</source>
        <comment>caption</comment>
        <translation>Обновить города</translation>
    </message>
    <message>
        <source>UPDATE CITIES</source>
        <comment>short caption</comment>
        <translation>ОБНОВИТЬ ГОРОДА</translation>
    </message>
    <message>
        <source>Install New Cities</source>
        <comment>caption</comment>
        <translation>Установить новые города</translation>
    </message>
    <message>
        <source>INSTALL NEW CITIES</source>
        <comment>short caption</comment>
        <translation>УСТАНОВИТЬ НОВЫЕ ГОРОДА</translation>
    </message>
    <message>
        <source>Update</source>
        <comment>caption</comment>
        <translation>Обновить</translation>
    </message>
    <message>
        <source>UPDATE</source>
        <comment>short caption</comment>
        <translation>ОБНОВИТЬ</translation>
    </message>
    <message>
        <source>Install Cities</source>
        <comment>caption</comment>
        <translation>Установка городов</translation>
    </message>
    <message>
        <source>Install</source>
        <comment>caption</comment>
        <translation>Установить</translation>
    </message>
    <message>
        <source>INSTALL</source>
        <comment>short caption</comment>
        <translation>УСТАНОВИТЬ</translation>
    </message>
</context>
<context>
    <name>Network::CityLoadWidget</name>
    <message>
        <source>Update city</source>
        <comment>Error caption</comment>
        <translation>Обновление города</translation>
    </message>
    <message>
        <source>New city</source>
        <comment>Error caption</comment>
        <translation>Новый город</translation>
    </message>
    <message>
        <source>Error</source>
        <comment>Error caption</comment>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Install Cities</source>
        <translation>Установка городов</translation>
    </message>
    <message>
        <source>Update Cities</source>
        <translation>Обновление городов</translation>
    </message>
    <message>
        <source>Connecting to the repository...</source>
        <translation>Подключение к хранилищу...</translation>
    </message>
    <message>
        <source>New cities were not found</source>
        <translation>Новые города не найдены</translation>
    </message>
    <message>
        <source>No updates found</source>
        <translation>Обновлений не найдено</translation>
    </message>
    <message>
        <source>Download Error</source>
        <translation>Ошибка загрузки</translation>
    </message>
    <message>
        <source>Attention! All data will be downloaded via Internet. Keep an eye on your Internet traffic consumption.</source>
        <translation>Внимание! Все данные будут загружены через Интернет. Следите за расходом интернет-трафика.</translation>
    </message>
    <message>
        <source>Update city</source>
        <comment>Congratulation caption</comment>
        <translation>Обновление города</translation>
    </message>
    <message>
        <source>New city</source>
        <comment>Congratulation caption</comment>
        <translation>Новый город</translation>
    </message>
    <message>
        <source>Notification From KELO</source>
        <comment>Congratulation caption</comment>
        <translation>Сообщение KELO</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Choose at least one city.</source>
        <translation>Выберите хотя бы один город.</translation>
    </message>
    <message>
        <source>Download Packages</source>
        <translation>Загрузка пакетов</translation>
    </message>
    <message>
        <source>No enough space!</source>
        <translation>Недостаточно места!</translation>
    </message>
    <message>
        <source>Downloading in progress...</source>
        <translation>Идёт загрузка...</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Пауза</translation>
    </message>
    <message>
        <source>Update City</source>
        <comment>Pause caption</comment>
        <translation>Обновление города</translation>
    </message>
    <message>
        <source>New City</source>
        <comment>Pause caption</comment>
        <translation>Новый город</translation>
    </message>
    <message>
        <source>Notification From KELO</source>
        <comment>Pause caption</comment>
        <translation>Сообщение KELO</translation>
    </message>
    <message>
        <source>Do you what to abort downloading?</source>
        <translation>Прервать загрузку?</translation>
    </message>
    <message>
        <source>Continue</source>
        <translation>Продолжить</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Прервать</translation>
    </message>
    <message>
        <source>Installation</source>
        <translation>Установка</translation>
    </message>
    <message>
        <source>Application will be closed to update itself</source>
        <translation>Приложение будет закрыто для обновления</translation>
    </message>
    <message>
        <source>Install Error</source>
        <translation>Ошибка установки</translation>
    </message>
    <message>
        <source>Generic error</source>
        <translation>Общая ошибка</translation>
    </message>
    <message>
        <source>Install Packages</source>
        <translation>Установка пакетов</translation>
    </message>
    <message>
        <source>Prepare to package installations...</source>
        <translation>Подготовка к установке пакетов...</translation>
    </message>
    <message>
        <source>Installing package impossible</source>
        <translation>Установка пакета невозможна</translation>
    </message>
    <message>
        <source>Loading data impossible</source>
        <translation>Загрузка данных невозможна</translation>
    </message>
    <message>
        <source>Can&apos;t connect to any update servers</source>
        <translation>Не удаётся подключиться ни к одному серверу обновлений</translation>
    </message>
    <message>
        <source>%1 is not in the list of cities: %2 holds the same city.</source>
        <translation>%1 нет в списке городов: в файле %2 тот же город.</translation>
    </message>
    <message>
        <source>Installed: %1.</source>
        <translation>Установлено: %1.</translation>
    </message>
</context>
<context>
    <name>Network::ForcedConnectDlg</name>
    <message>
        <source>Network connect</source>
        <translation>Подключение к сети</translation>
    </message>
    <message>
        <source>Your connection policy is set to &quot;Never&quot;. Would you like to change it?</source>
        <translation>Подключение к сети запрещено. Изменить это?</translation>
    </message>
    <message>
        <source>Connect automatically</source>
        <translation>Подключаться автоматически</translation>
    </message>
    <message>
        <source>Never connect</source>
        <translation>Никогда не подключаться</translation>
    </message>
</context>
<context>
    <name>Network::InternetConnectionRequest</name>
    <message>
        <source>Corvale message</source>
        <translation>Сообщение Corvale</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Подключить</translation>
    </message>
    <message>
        <source>Connection to network is required.</source>
        <translation>Нужно подключение к сети.</translation>
    </message>
    <message>
        <source>Autoconnect in feature</source>
        <translation>Подключаться автоматически</translation>
    </message>
    <message>
        <source>Forbid connection at all</source>
        <translation>Запретить подключение</translation>
    </message>
</context>
<context>
    <name>Network::NetworkSettingsWidget</name>
    <message>
        <source>Internet Connection</source>
        <translation>Подключение к интернету</translation>
    </message>
    <message>
        <source>Automatically</source>
        <translation>Автоматически</translation>
    </message>
    <message>
        <source>Forbidden</source>
        <translation>Запрещено</translation>
    </message>
</context>
<context>
    <name>Network::TaskDownloadInfoFiles</name>
    <message>
        <source>Update information downloaded.</source>
        <translation>Сведения об обновлениях загружены.</translation>
    </message>
    <message>
        <source>Downloading package information...</source>
        <translation>Загрузка сведений о пакетах...</translation>
    </message>
    <message>
        <source>Failed to download update information.</source>
        <translation>Не удалось загрузить сведения об обновлениях.</translation>
    </message>
    <message>
        <source>Invalid request id</source>
        <translation>Неверный номер запроса</translation>
    </message>
    <message>
        <source>The server does not tell the size of the file &quot;%1&quot;.</source>
        <translation>Сервер не сообщает размер файла &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>The server has no file &quot;%1&quot;.</source>
        <translation>На сервере нет файла &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>The server refuses to give the file &quot;%1&quot;.</source>
        <translation>Сервер отказывает в доступе к файлу &quot;%1&quot;.</translation>
    </message>
</context>
<context>
    <name>Network::TaskDownloadPackages</name>
    <message>
        <source>No packages to download.</source>
        <translation>Нет пакетов для загрузки.</translation>
    </message>
    <message>
        <source>Invalid package name</source>
        <translation>Неверное имя пакета</translation>
    </message>
    <message>
        <source>Unable open file &quot;%1&quot; for writing</source>
        <translation>Не удаётся открыть файл «%1» для записи</translation>
    </message>
    <message>
        <source>Unable remove invalid file &quot;%1&quot;</source>
        <translation>Не удаётся удалить неверный файл «%1»</translation>
    </message>
    <message>
        <source>File write error.</source>
        <translation>Ошибка записи файла.</translation>
    </message>
    <message>
        <source>%1: %2 (%3%)</source>
        <comment>%1 - package title, %2 - data size, %3 - downloaded size</comment>
        <translation>%1: %2 (%3%)</translation>
    </message>
    <message>
        <source>Not enough free space in the temporary directory</source>
        <translation>Недостаточно места во временной папке</translation>
    </message>
    <message>
        <source>Invalid package size.</source>
        <translation>Неверный размер пакета.</translation>
    </message>
    <message>
        <source>File is truncated. Please try to download it again. The downloading will be resumed, if possible.</source>
        <translation>Файл обрезан. Загрузите его ещё раз: загрузка продолжится с места остановки, если это возможно.</translation>
    </message>
    <message>
        <source>Downloading completed.</source>
        <translation>Загрузка завершена.</translation>
    </message>
    <message>
        <source>The checksum file of the server holds no checksum.</source>
        <translation>Файл контрольной суммы на сервере не содержит контрольной суммы.</translation>
    </message>
    <message>
        <source>No file of the package was found on the server.</source>
        <translation>Файл пакета не найден на сервере.</translation>
    </message>
</context>
<context>
    <name>Network::TaskInfoList</name>
    <message>
        <source>Downloading list of packages...</source>
        <translation>Загрузка списка пакетов...</translation>
    </message>
    <message>
        <source>Downloading list of updates is complete.</source>
        <translation>Список обновлений загружен.</translation>
    </message>
    <message>
        <source>The list of packages is too long: more than %1 packages.</source>
        <translation>Список пакетов слишком длинный: больше %1 пакетов.</translation>
    </message>
    <message>
        <source>The list of packages is empty or cannot be read.</source>
        <translation>Список пакетов пуст или не читается.</translation>
    </message>
</context>
<context>
    <name>Network::TaskNewCities</name>
    <message>
        <source>List of available cities is downloaded.</source>
        <translation>Список доступных городов загружен.</translation>
    </message>
</context>
<context>
    <name>Network::TaskPing</name>
    <message>
        <source>Searching for available update server is done.</source>
        <translation>Поиск сервера обновлений завершён.</translation>
    </message>
    <message>
        <source>Searching for available update server...</source>
        <translation>Поиск сервера обновлений...</translation>
    </message>
    <message>
        <source>Searching for available update servers stopped after 3 successful responses.</source>
        <translation>Поиск серверов обновлений остановлен после трёх успешных ответов.</translation>
    </message>
</context>
<context>
    <name>Network::TaskUpdateCities</name>
    <message>
        <source>List of city updates is downloaded.</source>
        <translation>Список обновлений городов загружен.</translation>
    </message>
</context>
<context>
    <name>Network::UpdateServiceTask</name>
    <message>
        <source>Task canceled</source>
        <translation>Задача отменена</translation>
    </message>
</context>
<context>
    <name>PelloranFrame</name>
    <message>
        <source>Pelloran</source>
        <translation>Pelloran</translation>
    </message>
</context>
<context>
    <name>ProgramVersion</name>
    <message>
        <source>KeloMobile</source>
        <translation>KeloMobile</translation>
    </message>
    <message>
        <source>%1.%2.%3</source>
        <translation>%1.%2.%3</translation>
    </message>
    <message>
        <source>beta</source>
        <translation>бета</translation>
    </message>
    <message>
        <source>© 2009-2011 Corvale</source>
        <translation>© 2009-2011 Corvale</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>No data</source>
        <comment>PackageInfoXml</comment>
        <translation>Нет данных</translation>
    </message>
    <message>
        <source>DirectoryObjectsGroup</source>
        <translation>Каталог</translation>
    </message>
    <message>
        <source>Filials names</source>
        <comment>OrganizationObjectsGroup</comment>
        <translation>Названия филиалов</translation>
    </message>
    <message>
        <source>Filials</source>
        <translation>Филиалы</translation>
    </message>
    <message>
        <source>Total filials: %1</source>
        <translation>Всего филиалов: %1</translation>
    </message>
    <message>
        <source>RubricsObjectsGroup</source>
        <translation>Рубрики</translation>
    </message>
    <message>
        <source>Rubrics</source>
        <translation>Рубрики</translation>
    </message>
    <message>
        <source>PublicTransportObjectsGroup</source>
        <translation>Общественный транспорт</translation>
    </message>
    <message>
        <source>Public transport</source>
        <comment>PublicTransportObjectsGroup</comment>
        <translation>Общественный транспорт</translation>
    </message>
    <message>
        <source>Work now</source>
        <comment>FilterWorkTime</comment>
        <translation>Работает сейчас</translation>
    </message>
    <message>
        <source>Work time</source>
        <comment>FilterWorkTime</comment>
        <translation>Время работы</translation>
    </message>
    <message>
        <source>Is Discount</source>
        <comment>FilterDiscount</comment>
        <translation>Есть скидка</translation>
    </message>
    <message>
        <source>Discount</source>
        <comment>FilterDiscount</comment>
        <translation>Скидки</translation>
    </message>
    <message>
        <source>Subrubrics</source>
        <comment>FilterSubrubrics</comment>
        <translation>Подрубрики</translation>
    </message>
    <message>
        <source>Organization scopes</source>
        <comment>FilterOrganizationScope</comment>
        <translation>Виды деятельности</translation>
    </message>
    <message>
        <source>Has website</source>
        <comment>FilterOrganizationMisc</comment>
        <translation>Есть сайт</translation>
    </message>
    <message>
        <source>Misc</source>
        <comment>FilterOrganizationMisc</comment>
        <translation>Разное</translation>
    </message>
    <message>
        <source>organization</source>
        <translation>организация</translation>
    </message>
    <message>
        <source>filial</source>
        <translation>филиал</translation>
    </message>
    <message>
        <source>Bus</source>
        <comment>PublicTransportRoute::TypeAsString</comment>
        <translation>Автобус</translation>
    </message>
    <message>
        <source>Trolleybus</source>
        <comment>PublicTransportRoute::TypeAsString</comment>
        <translation>Троллейбус</translation>
    </message>
    <message>
        <source>Tramway</source>
        <comment>PublicTransportRoute::TypeAsString</comment>
        <translation>Трамвай</translation>
    </message>
    <message>
        <source>RouteTaxi</source>
        <comment>PublicTransportRoute::TypeAsString</comment>
        <translation>Маршрутное такси</translation>
    </message>
    <message>
        <source>Metro</source>
        <comment>PublicTransportRoute::TypeAsString</comment>
        <translation>Метро</translation>
    </message>
    <message>
        <source>unknown</source>
        <comment>PublicTransportRoute::TypeAsString</comment>
        <translation>неизвестно</translation>
    </message>
    <message>
        <source>route</source>
        <comment>PublicTransportRoute</comment>
        <translation>маршрут</translation>
    </message>
    <message>
        <source>station</source>
        <comment>PublicTransportStation</comment>
        <translation>остановка</translation>
    </message>
    <message>
        <source>rubric1</source>
        <translation>рубрика</translation>
    </message>
    <message>
        <source>rubric2</source>
        <translation>рубрика</translation>
    </message>
    <message>
        <source>rubric3</source>
        <translation>рубрика</translation>
    </message>
    <message>
        <source>rubAdvertisement</source>
        <translation>реклама</translation>
    </message>
    <message>
        <source>Directory</source>
        <translation>Каталог</translation>
    </message>
    <message>
        <source>Organizations</source>
        <comment>Caption</comment>
        <translation>Организации</translation>
    </message>
    <message>
        <source>Search by &quot;%1&quot;</source>
        <comment>SearchJob_Regoup</comment>
        <translation>Поиск по «%1»</translation>
    </message>
    <message>
        <source>$OptionalWordsList$</source>
        <comment>OptionalWordsList</comment>
        <translation>в;во;на;и;по;с;со;у;к;о;об;от;до;для;из;за</translation>
    </message>
    <message>
        <source>Loading...</source>
        <comment>ValidateDataFileDlg</comment>
        <translation>Загрузка...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <comment>ValidateDataFileDlg</comment>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Untyped objects</source>
        <translation>Прочие объекты</translation>
    </message>
    <message>
        <source>No network connection.</source>
        <translation>Нет подключения к сети.</translation>
    </message>
    <message>
        <source>Data size restriction excess.</source>
        <translation>Превышено ограничение размера данных.</translation>
    </message>
    <message>
        <source>Connection error.</source>
        <translation>Ошибка соединения.</translation>
    </message>
    <message>
        <source>Proxy error.</source>
        <translation>Ошибка прокси-сервера.</translation>
    </message>
    <message>
        <source>Protocol error.</source>
        <translation>Ошибка протокола.</translation>
    </message>
    <message>
        <source>Request aborted.</source>
        <translation>Запрос прерван.</translation>
    </message>
    <message>
        <source>Connection forbidden.</source>
        <translation>Соединение запрещено.</translation>
    </message>
    <message>
        <source>Unknown error.</source>
        <translation>Неизвестная ошибка.</translation>
    </message>
    <message>
        <source>Unknown error code: %1.</source>
        <translation>Неизвестный код ошибки: %1.</translation>
    </message>
    <message>
        <source>bookmark</source>
        <translation>закладка</translation>
    </message>
    <message>
        <source>Bookmarks</source>
        <translation>Закладки</translation>
    </message>
    <message>
        <source>city</source>
        <comment>CartoObjectCity</comment>
        <translation>город</translation>
    </message>
    <message>
        <source>street</source>
        <comment>CartoObjectStreet</comment>
        <translation>улица</translation>
    </message>
    <message>
        <source>Street</source>
        <translation>Улица</translation>
    </message>
    <message>
        <source>road</source>
        <comment>CartoObjectRoad</comment>
        <translation>дорога</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <comment>CartoObjectAddressMapLayer</comment>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>address</source>
        <comment>CartoObjectAddress</comment>
        <translation>адрес</translation>
    </message>
    <message>
        <source>raildroad station</source>
        <comment>CartoObjectSimpleGeoMapLayer_tbl_jdstan</comment>
        <translation>железнодорожная станция</translation>
    </message>
    <message>
        <source>tbl_district</source>
        <comment>CartoObjectSimpleGeoMapLayer_tbl_district</comment>
        <translation>район</translation>
    </message>
    <message>
        <source>tbl_larial</source>
        <comment>CartoObjectSimpleGeoMapLayer_tbl_larial</comment>
        <translation>местность</translation>
    </message>
    <message>
        <source>tbl_territory</source>
        <comment>CartoObjectSimpleGeoMapLayer_tbl_territory</comment>
        <translation>территория</translation>
    </message>
    <message>
        <source>tbl_sight</source>
        <comment>CartoObjectSimpleGeoMapLayer_tbl_sight</comment>
        <translation>достопримечательность</translation>
    </message>
    <message>
        <source>floor</source>
        <comment>1</comment>
        <translation>этаж</translation>
    </message>
    <message>
        <source>floors</source>
        <comment>1&lt;&amp;&amp;&lt;5</comment>
        <translation>этажа</translation>
    </message>
    <message>
        <source>floors</source>
        <comment>&gt;9</comment>
        <translation>этажей</translation>
    </message>
    <message>
        <source>Unknown platform</source>
        <translation>Неизвестная остановка</translation>
    </message>
    <message>
        <source>%1: decompressed %2%...</source>
        <translation>%1: распаковано %2%...</translation>
    </message>
    <message>
        <source>Updating... %1%</source>
        <translation>Обновление... %1%</translation>
    </message>
    <message>
        <source>Can&apos;t open file to read: %1</source>
        <translation>Не удаётся открыть файл для чтения: %1</translation>
    </message>
    <message>
        <source>Can&apos;t verify file integrity</source>
        <translation>Не удаётся проверить целостность файла</translation>
    </message>
    <message>
        <source>Installation canceled</source>
        <translation>Установка отменена</translation>
    </message>
    <message>
        <source>Checksums do not match, seems file is corrupted</source>
        <translation>Контрольные суммы не совпадают, файл, видимо, повреждён</translation>
    </message>
    <message>
        <source>Extracting data for %1... %2%</source>
        <translation>Извлечение данных для %1... %2%</translation>
    </message>
    <message>
        <source>Failed to open downloaded file.</source>
        <translation>Не удалось открыть загруженный файл.</translation>
    </message>
    <message>
        <source>File seek error.</source>
        <translation>Ошибка позиционирования в файле.</translation>
    </message>
    <message>
        <source>Failed to create delta file.</source>
        <translation>Не удалось создать файл изменений.</translation>
    </message>
    <message>
        <source>Failed to copy delta data - out of disk space?</source>
        <translation>Не удалось скопировать данные изменений - нет места на диске?</translation>
    </message>
    <message>
        <source>Decompression failed.</source>
        <translation>Ошибка распаковки.</translation>
    </message>
    <message>
        <source>Invalid delta package: %1</source>
        <translation>Неверный пакет изменений: %1</translation>
    </message>
    <message>
        <source>Can&apos;t find delta header: %1</source>
        <translation>Не найден заголовок изменений: %1</translation>
    </message>
    <message>
        <source>Can&apos;t open file to write: %1</source>
        <translation>Не удаётся открыть файл для записи: %1</translation>
    </message>
    <message>
        <source>Can&apos;t find the city folder specified: %1</source>
        <translation>Не найдена указанная папка городов: %1</translation>
    </message>
    <message>
        <source>Invalid package file name: %1</source>
        <translation>Недопустимое имя файла пакета: %1</translation>
    </message>
    <message>
        <source>Not enought disk space to install: %1</source>
        <translation>Недостаточно места на диске для установки: %1</translation>
    </message>
    <message>
        <source>Installing %1... %2%</source>
        <translation>Установка %1... %2%</translation>
    </message>
    <message>
        <source>Installation canceled: %1</source>
        <translation>Установка отменена: %1</translation>
    </message>
    <message>
        <source>Error while reading file %1</source>
        <translation>Ошибка чтения файла %1</translation>
    </message>
    <message>
        <source>Error while writing file %1</source>
        <translation>Ошибка записи файла %1</translation>
    </message>
    <message>
        <source>Installing %1...</source>
        <translation>Установка %1...</translation>
    </message>
    <message>
        <source>Can&apos;t backup old file: %1</source>
        <translation>Не удаётся сохранить копию старого файла: %1</translation>
    </message>
    <message>
        <source>Unsupported package format: %1</source>
        <translation>Неподдерживаемый формат пакета: %1</translation>
    </message>
    <message>
        <source>Not enough space to apply delta: %1</source>
        <translation>Недостаточно места для применения изменений: %1</translation>
    </message>
    <message>
        <source>Can&apos;t create temporary file: %1</source>
        <translation>Не удаётся создать временный файл: %1</translation>
    </message>
    <message>
        <source>Installation of packages completed.</source>
        <translation>Установка пакетов завершена.</translation>
    </message>
    <message>
        <source>unavailable</source>
        <comment>CityLoadButton</comment>
        <translation>недоступно</translation>
    </message>
    <message>
        <source>downloaded</source>
        <comment>CityLoadButton</comment>
        <translation>загружено</translation>
    </message>
    <message>
        <source>AddressObjectsGroup</source>
        <translation>Группа адресов</translation>
    </message>
    <message>
        <source>Addresses</source>
        <comment>AddressObjectsGroup</comment>
        <translation>Адреса</translation>
    </message>
    <message>
        <source>From: %1</source>
        <translation>Откуда: %1</translation>
    </message>
    <message>
        <source>To: %1</source>
        <translation>Куда: %1</translation>
    </message>
    <message>
        <source>The server stopped answering.</source>
        <translation>Сервер перестал отвечать.</translation>
    </message>
    <message>
        <source>The server sends too slowly.</source>
        <translation>Сервер передаёт данные слишком медленно.</translation>
    </message>
    <message>
        <source>The reply ended before all its data arrived.</source>
        <translation>Ответ сервера оборвался до получения всех данных.</translation>
    </message>
    <message>
        <source>The new file does not have the size announced: %1</source>
        <translation>Размер нового файла не совпадает с заявленным: %1</translation>
    </message>
    <message>
        <source>Unexpected reply of the server: %1 %2</source>
        <translation>Неожиданный ответ сервера: %1 %2</translation>
    </message>
    <message>
        <source>The server redirected the request too many times.</source>
        <translation>Сервер перенаправил запрос слишком много раз.</translation>
    </message>
    <message>
        <source>The server redirected the request to an address that is not secure.</source>
        <translation>Сервер перенаправил запрос на небезопасный адрес.</translation>
    </message>
    <message>
        <source>The header of the server&apos;s reply is too large.</source>
        <translation>Заголовок ответа сервера слишком велик.</translation>
    </message>
    <message>
        <source>The server sent the data compressed although it was asked not to.</source>
        <translation>Сервер прислал данные сжатыми, хотя его просили этого не делать.</translation>
    </message>
    <message>
        <source>The server sent the data in a transfer encoding that is not supported.</source>
        <translation>Сервер прислал данные в неподдерживаемой кодировке передачи.</translation>
    </message>
    <message>
        <source>The server&apos;s certificate could not be verified.</source>
        <translation>Не удалось проверить сертификат сервера.</translation>
    </message>
</context>
<context>
    <name>Search::SearchDialog</name>
    <message>
        <source>Find something</source>
        <translation>Найти</translation>
    </message>
</context>
<context>
    <name>Search::SearchFrame</name>
    <message>
        <source>Search [1]</source>
        <comment>caption</comment>
        <translation>Поиск [1]</translation>
    </message>
    <message>
        <source>SEARCH</source>
        <comment>short caption</comment>
        <translation>ПОИСК</translation>
    </message>
    <message>
        <source>Show on map</source>
        <comment>caption</comment>
        <translation>Показать на карте</translation>
    </message>
    <message>
        <source>ON MAP</source>
        <comment>short caption</comment>
        <translation>КАРТА</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Поиск</translation>
    </message>
</context>
<context>
    <name>Search::SearchWidgetList</name>
    <message>
        <source>Searching...</source>
        <translation>Поиск...</translation>
    </message>
    <message>
        <source>Not match any documents to the phrase &quot;%1&quot;</source>
        <translation>По запросу «%1» ничего не найдено</translation>
    </message>
    <message>
        <source>Search everywhere</source>
        <translation>Искать везде</translation>
    </message>
    <message>
        <source>Search near </source>
        <translation>Искать рядом: </translation>
    </message>
    <message>
        <source>Search near me</source>
        <translation>Искать рядом со мной</translation>
    </message>
</context>
<context>
    <name>Search::WhoIsThere</name>
    <message>
        <source>The map is not available.</source>
        <translation>Карта недоступна.</translation>
    </message>
    <message>
        <source>Search</source>
        <translation>Поиск</translation>
    </message>
    <message>
        <source>What nearby?</source>
        <comment>caption</comment>
        <translation>Что рядом?</translation>
    </message>
    <message>
        <source>WHAT NEARBY?</source>
        <comment>short caption</comment>
        <translation>РЯДОМ</translation>
    </message>
    <message>
        <source>No organizations nearby found.</source>
        <translation>Рядом не найдено ни одной организации.</translation>
    </message>
    <message>
        <source>Organization nearby</source>
        <translation>Организации рядом</translation>
    </message>
    <message>
        <source>What nearby?</source>
        <translation>Что рядом?</translation>
    </message>
</context>
<context>
    <name>SettingsFrame</name>
    <message>
        <source>Settings</source>
        <comment>caption</comment>
        <translation>Настройки</translation>
    </message>
    <message>
        <source>SETTINGS</source>
        <comment>short caption</comment>
        <translation>НАСТРОЙКИ</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
</context>
<context>
    <name>Shell::MainWindow</name>
    <message>
        <source>KELO</source>
        <translation>KELO</translation>
    </message>
</context>
<context>
    <name>Shell::StartApplication</name>
    <message>
        <source>KeloMobile cannot start.</source>
        <translation>KeloMobile не может запуститься.</translation>
    </message>
    <message>
        <source>a file of that name is there that is not a plain file of this user</source>
        <translation>там находится файл с тем же именем, но это не обычный файл этого пользователя</translation>
    </message>
    <message>
        <source>a folder of that name is there</source>
        <translation>там находится папка с тем же именем</translation>
    </message>
    <message>
        <source>a symbolic link of that name is there</source>
        <translation>там находится символическая ссылка с тем же именем</translation>
    </message>
    <message>
        <source>permission denied</source>
        <translation>нет прав доступа</translation>
    </message>
    <message>
        <source>the disk is read-only</source>
        <translation>диск доступен только для чтения</translation>
    </message>
    <message>
        <source>the disk is full</source>
        <translation>на диске нет свободного места</translation>
    </message>
    <message>
        <source>the folder it belongs in does not exist</source>
        <translation>нет папки, в которой он должен находиться</translation>
    </message>
    <message>
        <source>the disk cannot be read or written</source>
        <translation>ошибка чтения или записи диска</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>Cannot write to %1: %2.</source>
        <translation>Не удаётся записать в %1: %2.</translation>
    </message>
</context>
<context>
    <name>System::NVComponentBase</name>
    <message>
        <source>Article</source>
        <translation>Статья</translation>
    </message>
    <message>
        <source>Discount coupon</source>
        <translation>Купон на скидку</translation>
    </message>
</context>
</TS>
