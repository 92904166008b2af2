# The product's names, shown in the About box and written into the Windows version resources.
set(KIREN_PRODUCT_NAME "Настройка Кирен-М1")
set(KIREN_COMPANY_NAME "Кирен")
